#pragma once
// The single entry point that configures and drives the SBC encoder.
//
// The caller owns all memory: it asks for the handle size, for the memory
// tables the encoder needs (size, alignment, type), allocates them and hands
// the pointers over; the encoder never allocates. Results are the codes of
// ia_sbc_enc.h; only negative codes (bit 15 set) are failures.
//
// Caller's order: 2 (handle size), 3/256 (defaults), 4 (parameters), 6 and 7
// (description block), 3/512 (descriptions), 8 and per table 19, 17, 18, 22;
// then for the first input 4/6, 12, 3/768, 3/1024, and for every frame 4/6,
// 12, 9/256, 13, 9/512, 11; 14 at the end. Exactly one frame is encoded per
// execution.

#include <cstdint>

#include "common/CoreSBC/src/ia_sbc_enc.h"

enum : int32_t {
    IA_API_CMD_GET_LIB_ID = 1,    // 256 name, 512 version text, 768 version number
    IA_API_CMD_GET_API_SIZE = 2,  // handle size
    IA_API_CMD_INIT = 3,          // 256 defaults, 512 memory descriptions, 768 init, 1024 done?
    IA_API_CMD_SET_CONFIG_PARAM = 4,
    IA_API_CMD_GET_CONFIG_PARAM = 5,
    IA_API_CMD_GET_MEMTABS_SIZE = 6,
    IA_API_CMD_SET_MEMTABS_PTR = 7,
    IA_API_CMD_GET_N_MEMTABS = 8,
    IA_API_CMD_EXECUTE = 9,  // 256 execute, 512 done query
    IA_API_CMD_PUT_INPUT_QUERY = 10,
    IA_API_CMD_GET_CURIDX_INPUT_BUF = 11,
    IA_API_CMD_SET_INPUT_BYTES = 12,
    IA_API_CMD_GET_OUTPUT_BYTES = 13,
    IA_API_CMD_INPUT_OVER = 14,
    IA_API_CMD_GET_MEM_INFO_SIZE = 17,
    IA_API_CMD_GET_MEM_INFO_ALIGNMENT = 18,
    IA_API_CMD_GET_MEM_INFO_TYPE = 19,
    IA_API_CMD_GET_MEM_INFO_PLACEMENT = 20,
    IA_API_CMD_GET_MEM_INFO_PRIORITY = 21,
    IA_API_CMD_SET_MEM_PTR = 22,
    IA_API_CMD_SET_MEM_PLACEMENT = 24,
    IA_API_CMD_GET_N_TABLES = 25,
    IA_API_CMD_GET_TABLE_INFO_SIZE = 26,
    IA_API_CMD_GET_TABLE_INFO_ALIGNMENT = 27,
    IA_API_CMD_GET_TABLE_INFO_PRIORITY = 28,
    IA_API_CMD_SET_TABLE_PTR = 29,
    IA_API_CMD_GET_TABLE_PTR = 30,
};

enum : int32_t {
    IA_CMD_TYPE_INIT_API_PRE_CONFIG_PARAMS = 256,
    IA_CMD_TYPE_INIT_API_POST_CONFIG_PARAMS = 512,
    IA_CMD_TYPE_INIT_PROCESS = 768,
    IA_CMD_TYPE_INIT_DONE_QUERY = 1024,
    IA_CMD_TYPE_DO_EXECUTE = 256,
    IA_CMD_TYPE_DONE_QUERY = 512,
    IA_CMD_TYPE_LIB_NAME = 256,
    IA_CMD_TYPE_LIB_VERSION = 512,
    IA_CMD_TYPE_API_VERSION = 768,
};

enum : int32_t {
    IA_SBC_ENC_CONFIG_PARAM_SUBBANDS = 0,
    IA_SBC_ENC_CONFIG_PARAM_BITPOOL = 1,
    IA_SBC_ENC_CONFIG_PARAM_JOINT_STEREO = 2,
    IA_SBC_ENC_CONFIG_PARAM_DUAL_CHANNEL = 3,
    IA_SBC_ENC_CONFIG_PARAM_SNR = 4,
    IA_SBC_ENC_CONFIG_PARAM_BLOCKS = 5,
    IA_SBC_ENC_CONFIG_PARAM_INPUT_POINTER = 6,
    IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE = 7,
    IA_SBC_ENC_CONFIG_PARAM_CHANNELS = 8,
    IA_SBC_ENC_CONFIG_PARAM_NOOP = 10,
};

enum : uint32_t {
    IA_MEMTYPE_PERSIST = 0,
    IA_MEMTYPE_SCRATCH = 1,
    IA_MEMTYPE_INPUT = 2,
    IA_MEMTYPE_OUTPUT = 3,
};

constexpr uint32_t IA_SBC_ENC_HANDLE_SIZE = 80;
constexpr uint32_t IA_SBC_ENC_NUM_MEMTABS = 4;
constexpr uint32_t IA_SBC_ENC_INPUT_MEM_SIZE = 5120;
constexpr uint32_t IA_SBC_ENC_OUTPUT_MEM_SIZE = 3840;

// One memory-table description (32 bytes).
struct ia_mem_info_t {
    uint32_t size;
    uint32_t alignment;
    uint32_t type;
    uint32_t placement[2];
    uint32_t priority;
    uint32_t extra[2];  // set by command 24
};
static_assert(sizeof(ia_mem_info_t) == 32);

// Description block: 4 descriptions, then 4 memory pointers (160 bytes in
// the handle's own layout; pointers are stored unaligned-safe).
constexpr uint32_t IA_SBC_ENC_MEMTABS_BLOCK_SIZE = IA_SBC_ENC_NUM_MEMTABS * (sizeof(ia_mem_info_t) + 8);

// The handle (80 bytes at most, 4-byte aligned, owned by the caller).
#pragma pack(push, 4)
struct ia_sbc_enc_api_t {
    ia_sbc_enc_config_t config;
    uint8_t requestJointStereo;
    uint8_t requestDualChannel;
    uint8_t requestSnr;
    uint8_t reserved;
    const uint8_t* inputPointer;
    uint32_t numMemTables;
    uint8_t* memDescriptions;  // ia_mem_info_t[n], then void*[n]
    const ia_sbc_analysis_table_t* table0;
    const ia_sbc_packing_table_t* table1;
};
#pragma pack(pop)
static_assert(sizeof(ia_sbc_enc_api_t) <= IA_SBC_ENC_HANDLE_SIZE);

// `value` points to the value read or written; for commands that take a
// pointer (4/6, 7, 22, 29) `value` is the pointer itself.
int32_t ia_sbc_enc_api(void* handle, int32_t command, int32_t subCommand, void* value);

// Routines with the effect of parts of the command switch.
void ia_sbc_enc_set_default_config_param_values(ia_sbc_enc_api_t* api);
int32_t ia_sbc_enc_fill_mem_tables(ia_sbc_enc_api_t* api);
int32_t ia_sbc_enc_mem_api(ia_sbc_enc_api_t* api, int32_t command, int32_t index, void* value);
int32_t ia_sbc_enc_table_api(ia_sbc_enc_api_t* api, int32_t command, int32_t index, void* value);
