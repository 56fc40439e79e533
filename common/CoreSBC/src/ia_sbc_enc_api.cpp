// Command interface of the SBC encoder: configuration, memory negotiation
// and one frame per execution.

#include "common/CoreSBC/src/ia_sbc_enc_api.h"

#include <cstring>

namespace {

// Copied with its terminator, so a caller asking for the name must provide 11 bytes.
const char kLibraryName[] = "IA_SBC_ENC";
// Stored with revision-control markers; they are left out when written.
const char kStoredVersion[] = " X86 $Revision: 1.1 $";
// 3157553 is 0x302E31, so on a little-endian processor memory holds '1', '.', '0' and a zero byte,
// and the number written by put reads as a C string.
constexpr uint32_t kApiVersion = 3157553;  // the bytes of "1.0"

struct TableInfo {
    uint32_t size, alignment, type;
};
// The index is part of the interface: stateOf takes entry 0 as the encoder state and execute
// writes the frame through entry 3. Reordering the rows would break both. The scratch entry has
// size 0 because the encoder keeps its working data in the state.
constexpr TableInfo kMemTables[IA_SBC_ENC_NUM_MEMTABS] = {
    {IA_SBC_ENC_STATE_SIZE, 4, IA_MEMTYPE_PERSIST},
    {0, 4, IA_MEMTYPE_SCRATCH},
    {IA_SBC_ENC_INPUT_MEM_SIZE, 2, IA_MEMTYPE_INPUT},
    {IA_SBC_ENC_OUTPUT_MEM_SIZE, 2, IA_MEMTYPE_OUTPUT},
};

// By reference, so that an array (the two placement words) is written
// whole rather than as a pointer to it.
template <typename T>
int32_t put(void* value, const T& v) {
    if (!value) return IA_SBC_ENC_ERR_NULL_POINTER;
    // The number of bytes written is the size of T, so the caller's variable must match the field:
    // four bytes for the sample rate, one for the channel count. Calls with an explicit
    // put<uint32_t> fix the width at four bytes whatever the type of the expression.
    std::memcpy(value, &v, sizeof v);
    return IA_SBC_ENC_OK;
}

// Counterpart of put: reads exactly sizeof(T) bytes and leaves v unchanged when value is null. The
// byte copy puts no alignment demand on the caller's pointer.
template <typename T>
int32_t take(const void* value, T& v) {
    if (!value) return IA_SBC_ENC_ERR_NULL_POINTER;
    std::memcpy(&v, value, sizeof v);
    return IA_SBC_ENC_OK;
}

ia_mem_info_t* descriptions(ia_sbc_enc_api_t* api) { return reinterpret_cast<ia_mem_info_t*>(api->memDescriptions); }

// The pointer array follows the descriptions; read and written bytewise
// because the block is only 4-byte aligned.
void* memPointer(const ia_sbc_enc_api_t* api, uint32_t index) {
    void* p = nullptr;
    // The offset depends on numMemTables, so that count must not change between storing a pointer
    // and reading it back. With 4 tables, pointer 3 lies 3 pointer sizes after the fourth
    // description.
    std::memcpy(&p, api->memDescriptions + api->numMemTables * sizeof(ia_mem_info_t) + index * sizeof(void*), sizeof p);
    return p;
}

void setMemPointer(ia_sbc_enc_api_t* api, uint32_t index, void* p) {
    std::memcpy(api->memDescriptions + api->numMemTables * sizeof(ia_mem_info_t) + index * sizeof(void*), &p, sizeof p);
}

// Answers null until the block of descriptions has been set and the memory of table 0 has been
// handed over. Callers test for null before touching the state.
ia_sbc_enc_state_t* stateOf(ia_sbc_enc_api_t* api) {
    if (!api->memDescriptions || api->numMemTables == 0) return nullptr;
    return static_cast<ia_sbc_enc_state_t*>(memPointer(api, 0));
}

// Stores one parameter in the handle. Channel mode requests are only noted here, and initialise
// resolves them. The frame size and the rearrangement function are also fixed there, so a change
// of sub-bands, blocks or channels needs another IA_CMD_TYPE_INIT_PROCESS.
int32_t setConfigParam(ia_sbc_enc_api_t* api, int32_t param, void* value) {
    ia_sbc_enc_config_t& cfg = api->config;
    int32_t v = 0;
    switch (param) {
        case IA_SBC_ENC_CONFIG_PARAM_SUBBANDS:
            if (int32_t r = take(value, v)) return r;
            // The full 32-bit value is tested before it is narrowed; otherwise 260 would become 4
            // in eight bits and pass.
            if (v != 4 && v != 8) return IA_SBC_ENC_ERR_SUBBANDS;
            cfg.subBands = static_cast<uint8_t>(v);
            cfg.eightSubBands = v == 8;
            return IA_SBC_ENC_OK;
        case IA_SBC_ENC_CONFIG_PARAM_BITPOOL: return take(value, cfg.bitPool);
        // The value is not looked at: sending the parameter is the request. Only loading the
        // defaults withdraws it.
        case IA_SBC_ENC_CONFIG_PARAM_JOINT_STEREO: api->requestJointStereo = 1; return IA_SBC_ENC_OK;
        case IA_SBC_ENC_CONFIG_PARAM_DUAL_CHANNEL: api->requestDualChannel = 1; return IA_SBC_ENC_OK;
        case IA_SBC_ENC_CONFIG_PARAM_SNR:
            api->requestSnr = 1;
            cfg.allocationMethod = IA_SBC_ALLOC_SNR;
            return IA_SBC_ENC_OK;
        case IA_SBC_ENC_CONFIG_PARAM_BLOCKS:
            if (int32_t r = take(value, v)) return r;
            if (v != 4 && v != 8 && v != 12 && v != 16) return IA_SBC_ENC_ERR_BLOCKS;
            cfg.blocks = static_cast<uint8_t>(v);
            // Maps 4, 8, 12, 16 to 0..3, for example 12 / 4 - 1 = 2. The check above guarantees an
            // exact multiple.
            cfg.blockIndex = static_cast<uint8_t>(v / 4 - 1);
            return IA_SBC_ENC_OK;
        case IA_SBC_ENC_CONFIG_PARAM_INPUT_POINTER:
            // Only the address is kept, so the PCM must stay in place until the execution that
            // reads it. Execution takes its input from here, not from the pointer of memory table
            // 2.
            api->inputPointer = static_cast<const uint8_t*>(value);
            return IA_SBC_ENC_OK;
        case IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE:
            if (int32_t r = take(value, v)) return r;
            cfg.sampleRate = v;
            switch (v) {
                case 16000: cfg.frequencyIndex = 0; break;
                case 32000: cfg.frequencyIndex = 1; break;
                case 44100: cfg.frequencyIndex = 2; break;
                case 48000: cfg.frequencyIndex = 3; break;
                default: break;  // stored, index unchanged
            }
            return IA_SBC_ENC_OK;
        case IA_SBC_ENC_CONFIG_PARAM_CHANNELS: return take(value, cfg.channels);
        case IA_SBC_ENC_CONFIG_PARAM_NOOP: return IA_SBC_ENC_OK;
        default: return IA_SBC_ENC_ERR_UNKNOWN_PARAMETER;
    }
}

// Turns the stored parameters into a ready state: settles the channel mode, caches what each frame
// needs, then resets the analysis history. It needs the memory of table 0 in place, and must run
// before the first execution.
int32_t initialise(ia_sbc_enc_api_t* api) {
    ia_sbc_enc_state_t* st = stateOf(api);
    if (!st) return IA_SBC_ENC_ERR_NULL_POINTER;
    ia_sbc_enc_config_t& cfg = api->config;
    if (cfg.channels == 1) {
        // One channel can be neither joint nor dual, so such a request is refused instead of being
        // ignored. Further down, joint and dual together are refused for the same reason: a frame
        // has one mode.
        if (api->requestJointStereo || api->requestDualChannel) return IA_SBC_ENC_ERR_CHANNEL_REQUEST;
        cfg.channelMode = IA_SBC_MODE_MONO;
    } else if (api->requestJointStereo) {
        if (api->requestDualChannel) return IA_SBC_ENC_ERR_CHANNEL_REQUEST;
        cfg.channelMode = IA_SBC_MODE_JOINT_STEREO;
    } else {
        cfg.channelMode = api->requestDualChannel ? IA_SBC_MODE_DUAL_CHANNEL : IA_SBC_MODE_STEREO;
    }
    // Two bytes per sample: 8 sub-bands, 16 blocks and 2 channels give 8 x 2 x 16 x 2 = 512 bytes,
    // while 4 sub-bands, 4 blocks and mono give 32.
    st->inputBytesPerFrame = uint32_t(cfg.subBands) * 2 * cfg.blocks * cfg.channels;
    st->consumed = 0;
    // The state points into the handle, so the handle must neither move nor be freed while the
    // state is in use.
    st->config = &api->config;
    // The table pointers are copied at this moment; a table set later through
    // IA_API_CMD_SET_TABLE_PTR reaches the state only at the next initialisation.
    st->analysisTable = api->table0;
    st->packingTable = api->table1;
    cfg.channels = cfg.channelMode == IA_SBC_MODE_MONO ? 1 : 2;
    cfg.subBands = cfg.eightSubBands ? 8 : 4;
    // Has to come after the configuration pointer and the final sub-band count, because the write
    // position it sets is 9 x M, which is 72 for 8 sub-bands.
    ia_sbc_enc_init(st);
    st->rearrange = cfg.subBands == 8 ? ia_sbc_enc_rearrange_input_8sb_le : ia_sbc_enc_rearrange_input_4sb_le;
    // Set last, once every field above is filled; execute refuses to run while it is 0.
    st->initialised = 1;
    return IA_SBC_ENC_OK;
}

// Encodes at most one frame per call. It advances neither the input pointer nor the offered byte
// count, so the caller reads the consumed count and sets both again for the next frame.
int32_t execute(ia_sbc_enc_api_t* api) {
    ia_sbc_enc_state_t* st = stateOf(api);
    if (!st || !st->initialised) return IA_SBC_ENC_ERR_NULL_POINTER;
    // Less than a whole frame is the normal end of a stream, not an error. With 512-byte frames,
    // an offer of 500 bytes produces nothing, consumes nothing and makes the done query answer 1.
    if (st->inputBytesOffered < st->inputBytesPerFrame) {
        st->endOfInput = 1;
        st->produced = 0;
        st->consumed = 0;
        return IA_SBC_ENC_OK;
    }
    void* output = memPointer(api, 3);
    int32_t frameBytes = 0;
    // Any bytes beyond one frame stay unread: of 2048 offered with 512-byte frames, 512 are
    // reported as consumed.
    const int32_t used =
        ia_sbc_enc(st, api->inputPointer, st->inputBytesOffered, static_cast<uint8_t*>(output), &frameBytes);
    if (used < 0) return used;
    if (frameBytes < 0) {
        // A refused bit pool produces no frame; report it instead of a stale
        // count so that callers stop.
        st->produced = 0;
        st->consumed = 0;
        return frameBytes;
    }
    if (frameBytes > 0) {
        st->produced = frameBytes;
        st->consumed = static_cast<uint32_t>(used);
    }
    return IA_SBC_ENC_OK;
}

}  // namespace

// The paired fields must agree, as setConfigParam keeps them: 44100 with index 2, 16 blocks with
// index 3, 8 sub-bands with the flag 1. Custom tables and mode requests are reset here too, so
// they must be set afterwards. The memory block and the input pointer are left alone.
void ia_sbc_enc_set_default_config_param_values(ia_sbc_enc_api_t* api) {
    ia_sbc_enc_config_t& cfg = api->config;
    cfg.sampleRate = 44100;
    cfg.frequencyIndex = 2;
    cfg.channels = 2;
    cfg.channelMode = IA_SBC_MODE_STEREO;
    cfg.allocationMethod = IA_SBC_ALLOC_LOUDNESS;
    cfg.eightSubBands = 1;
    cfg.subBands = 8;
    cfg.blocks = 16;
    cfg.blockIndex = 3;
    cfg.bitPool = 32;
    api->requestJointStereo = api->requestDualChannel = api->requestSnr = 0;
    api->table0 = &ia_sbc_analysis_table;
    api->table1 = &ia_sbc_packing_table;
}

int32_t ia_sbc_enc_fill_mem_tables(ia_sbc_enc_api_t* api) {
    if (!api->memDescriptions) return IA_SBC_ENC_ERR_NULL_POINTER;
    ia_mem_info_t* d = descriptions(api);
    // Bounded by both counts, so it neither reads past kMemTables nor writes into the pointer
    // array behind the descriptions.
    for (uint32_t i = 0; i < api->numMemTables && i < IA_SBC_ENC_NUM_MEMTABS; ++i) {
        // Starts from zero, so priority and placement read as 0 afterwards, and a placement set
        // before this call is lost.
        ia_mem_info_t info{};
        info.size = kMemTables[i].size;
        info.alignment = kMemTables[i].alignment;
        info.type = kMemTables[i].type;
        std::memcpy(&d[i], &info, sizeof info);
    }
    return IA_SBC_ENC_OK;
}

// Serves the commands on one memory table. The descriptions hold zeros until
// ia_sbc_enc_fill_mem_tables has run, so sizes and alignments should be queried only after that.
int32_t ia_sbc_enc_mem_api(ia_sbc_enc_api_t* api, int32_t command, int32_t index, void* value) {
    if (!api->memDescriptions) return IA_SBC_ENC_ERR_NULL_POINTER;
    if (index < 0 || uint32_t(index) >= api->numMemTables) return IA_SBC_ENC_ERR_INDEX_RANGE;
    ia_mem_info_t& d = descriptions(api)[index];
    switch (command) {
        case IA_API_CMD_GET_MEM_INFO_SIZE: return put(value, d.size);
        case IA_API_CMD_GET_MEM_INFO_ALIGNMENT: return put(value, d.alignment);
        case IA_API_CMD_GET_MEM_INFO_TYPE: return put(value, d.type);
        case IA_API_CMD_GET_MEM_INFO_PRIORITY: return put(value, d.priority);
        case IA_API_CMD_GET_MEM_INFO_PLACEMENT: return put(value, d.placement);
        case IA_API_CMD_SET_MEM_PLACEMENT: return take(value, d.extra);
        case IA_API_CMD_SET_MEM_PTR: {
            if (!value) return IA_SBC_ENC_ERR_NULL_POINTER;
            // The first test avoids a division by zero while the descriptions are still unfilled.
            if (d.alignment && reinterpret_cast<uintptr_t>(value) % d.alignment) return IA_SBC_ENC_ERR_ALIGNMENT;
            // The encoder relies on a zero-filled state, above all on the initialised flag being
            // 0. The length comes from the description, so the tables must be filled first.
            // Handing over this memory again discards the stream, and initialisation has to be
            // repeated.
            if (index == 0) std::memset(value, 0, d.size);
            setMemPointer(api, uint32_t(index), value);
            return IA_SBC_ENC_OK;
        }
        default: return IA_SBC_ENC_ERR_UNKNOWN_COMMAND;
    }
}

// Handles the two constant tables, 0 for analysis and 1 for packing. Only addresses are stored, so
// a table supplied by the caller must outlive its use by the encoder.
int32_t ia_sbc_enc_table_api(ia_sbc_enc_api_t* api, int32_t command, int32_t index, void* value) {
    if (index != 0 && index != 1) return IA_SBC_ENC_ERR_INDEX_RANGE;
    switch (command) {
        case IA_API_CMD_GET_TABLE_INFO_SIZE:
            return put<uint32_t>(value, index == 0 ? IA_SBC_ANALYSIS_TABLE_SIZE : IA_SBC_PACKING_TABLE_SIZE);
        case IA_API_CMD_GET_TABLE_INFO_ALIGNMENT: return put<uint32_t>(value, 4);
        case IA_API_CMD_GET_TABLE_INFO_PRIORITY: return put<uint32_t>(value, 0);
        case IA_API_CMD_SET_TABLE_PTR:
            if (!value) return IA_SBC_ENC_ERR_NULL_POINTER;
            if (reinterpret_cast<uintptr_t>(value) % 4) return IA_SBC_ENC_ERR_ALIGNMENT;
            if (index == 0)
                api->table0 = static_cast<const ia_sbc_analysis_table_t*>(value);
            else
                api->table1 = static_cast<const ia_sbc_packing_table_t*>(value);
            return IA_SBC_ENC_OK;
        case IA_API_CMD_GET_TABLE_PTR:
            // Writes the address itself, so value must have room for a pointer, not just for 32
            // bits.
            return index == 0 ? put<const void*>(value, api->table0) : put<const void*>(value, api->table1);
        default: return IA_SBC_ENC_ERR_UNKNOWN_COMMAND;
    }
}

int32_t ia_sbc_enc_api(void* handle, int32_t command, int32_t subCommand, void* value) {
    // The identification queries and the handle size come before the handle checks, because a
    // caller needs the size before it can allocate a handle.
    if (command == IA_API_CMD_GET_LIB_ID) {
        if (!value) return IA_SBC_ENC_ERR_NULL_POINTER;
        char* out = static_cast<char*>(value);
        switch (subCommand) {
            case IA_CMD_TYPE_LIB_NAME: std::memcpy(out, kLibraryName, sizeof kLibraryName); return IA_SBC_ENC_OK;
            case IA_CMD_TYPE_LIB_VERSION:
                // Dropping the two '$' marks turns the stored text into " X86 Revision: 1.1 ", 19
                // characters plus the terminator, so the caller needs 20 bytes.
                for (const char* c = kStoredVersion; *c; ++c)
                    if (*c != '$') *out++ = *c;
                *out = '\0';
                return IA_SBC_ENC_OK;
            case IA_CMD_TYPE_API_VERSION: return put(value, kApiVersion);
            default: return IA_SBC_ENC_ERR_UNKNOWN_COMMAND;
        }
    }
    if (command == IA_API_CMD_GET_API_SIZE) return put(value, IA_SBC_ENC_HANDLE_SIZE);

    if (!handle) return IA_SBC_ENC_ERR_NULL_POINTER;
    if (reinterpret_cast<uintptr_t>(handle) % 4) return IA_SBC_ENC_ERR_ALIGNMENT;
    auto* api = static_cast<ia_sbc_enc_api_t*>(handle);
    ia_sbc_enc_state_t* st = nullptr;

    switch (command) {
        case IA_API_CMD_INIT:
            switch (subCommand) {
                case IA_CMD_TYPE_INIT_API_PRE_CONFIG_PARAMS:
                    ia_sbc_enc_set_default_config_param_values(api);
                    return IA_SBC_ENC_OK;
                case IA_CMD_TYPE_INIT_API_POST_CONFIG_PARAMS: return ia_sbc_enc_fill_mem_tables(api);
                case IA_CMD_TYPE_INIT_PROCESS: return initialise(api);
                case IA_CMD_TYPE_INIT_DONE_QUERY:
                    st = stateOf(api);
                    // A missing state counts as not initialised and answers 0, whereas the
                    // execution queries report an error for it.
                    return put<uint32_t>(value, st && st->initialised ? 1 : 0);
                // This code is positive, so a caller that tests only for negative results does not
                // notice it.
                default: return IA_SBC_ENC_INIT_UNKNOWN_SUBCOMMAND;
            }
        case IA_API_CMD_SET_CONFIG_PARAM: return setConfigParam(api, subCommand, value);
        case IA_API_CMD_GET_CONFIG_PARAM:
            if (subCommand == IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE) return put(value, api->config.sampleRate);
            if (subCommand == IA_SBC_ENC_CONFIG_PARAM_CHANNELS) return put(value, api->config.channels);
            return IA_SBC_ENC_ERR_UNKNOWN_PARAMETER;
        case IA_API_CMD_GET_MEMTABS_SIZE:
            // This query also sets the table count, so it must precede IA_API_CMD_SET_MEMTABS_PTR,
            // which clears as many entries as the count says, and every access to the pointer
            // array.
            api->numMemTables = IA_SBC_ENC_NUM_MEMTABS;
            return put(value, IA_SBC_ENC_MEMTABS_BLOCK_SIZE);
        case IA_API_CMD_SET_MEMTABS_PTR:
            if (!value) return IA_SBC_ENC_ERR_NULL_POINTER;
            if (reinterpret_cast<uintptr_t>(value) % 4) return IA_SBC_ENC_ERR_ALIGNMENT;
            // The block stays the caller's. Clearing it forgets all descriptions and memory
            // pointers, so both have to be supplied again.
            api->memDescriptions = static_cast<uint8_t*>(value);
            // No memory pointer is taken until command 22 hands it over.
            std::memset(api->memDescriptions, 0, api->numMemTables * (sizeof(ia_mem_info_t) + sizeof(void*)));
            return IA_SBC_ENC_OK;
        case IA_API_CMD_GET_N_MEMTABS: return put(value, api->numMemTables);
        case IA_API_CMD_EXECUTE:
            if (subCommand == IA_CMD_TYPE_DO_EXECUTE) return execute(api);
            if (subCommand == IA_CMD_TYPE_DONE_QUERY) {
                st = stateOf(api);
                if (!st) return IA_SBC_ENC_ERR_NULL_POINTER;
                return put<uint32_t>(value, st->endOfInput ? 1 : 0);
            }
            return IA_SBC_ENC_ERR_UNKNOWN_EXECUTE;
        case IA_API_CMD_PUT_INPUT_QUERY: return put<uint32_t>(value, 1);
        case IA_API_CMD_GET_CURIDX_INPUT_BUF:
        case IA_API_CMD_SET_INPUT_BYTES:
        case IA_API_CMD_GET_OUTPUT_BYTES:
        case IA_API_CMD_INPUT_OVER:
            st = stateOf(api);
            if (!st) return IA_SBC_ENC_ERR_NULL_POINTER;
            if (command == IA_API_CMD_GET_CURIDX_INPUT_BUF) return put(value, st->consumed);
            if (command == IA_API_CMD_GET_OUTPUT_BYTES) return put(value, st->produced);
            // Only marks the end for the done query; execute does not test the flag and still
            // encodes a whole frame if one is on offer.
            if (command == IA_API_CMD_INPUT_OVER) {
                st->endOfInput = 1;
                return IA_SBC_ENC_OK;
            }
            {
                // Read as 32 bits so that the cap sees the true size: 70000 becomes 65535, where
                // plain narrowing would give 4464. The largest frame takes 512 bytes, so the cap
                // never hides a full frame.
                uint32_t offered = 0;
                if (int32_t r = take(value, offered)) return r;
                // The count is 16-bit; larger offers are capped, never wrapped.
                st->inputBytesOffered = static_cast<uint16_t>(offered > 0xFFFFu ? 0xFFFFu : offered);
                return IA_SBC_ENC_OK;
            }
        case IA_API_CMD_GET_MEM_INFO_SIZE:
        case IA_API_CMD_GET_MEM_INFO_ALIGNMENT:
        case IA_API_CMD_GET_MEM_INFO_TYPE:
        case IA_API_CMD_GET_MEM_INFO_PLACEMENT:
        case IA_API_CMD_GET_MEM_INFO_PRIORITY:
        case IA_API_CMD_SET_MEM_PTR:
        // For the memory and table commands the sub-command carries the table index, which the
        // called function checks.
        case IA_API_CMD_SET_MEM_PLACEMENT: return ia_sbc_enc_mem_api(api, command, subCommand, value);
        case IA_API_CMD_GET_N_TABLES: return put<uint32_t>(value, 2);
        case IA_API_CMD_GET_TABLE_INFO_SIZE:
        case IA_API_CMD_GET_TABLE_INFO_ALIGNMENT:
        case IA_API_CMD_GET_TABLE_INFO_PRIORITY:
        case IA_API_CMD_SET_TABLE_PTR:
        case IA_API_CMD_GET_TABLE_PTR: return ia_sbc_enc_table_api(api, command, subCommand, value);
        default: return IA_SBC_ENC_ERR_UNKNOWN_COMMAND;
    }
}
