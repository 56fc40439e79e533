#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/corpus/TARGET/) from the small
examples below. Run it after changing an input format; the files it writes
are kept in the tree. Pieces follow fuzz/FuzzSupport.h: one length byte
(limits up to 255) or two, little-endian (larger limits)."""
import json
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def p1(text):
    data = text.encode() if isinstance(text, str) else text
    assert len(data) < 256
    return bytes([len(data)]) + data


def p2(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack("<H", len(data)) + data


def frame(payload):
    return struct.pack("<I", len(payload)) + payload


def jspf(obj):
    return json.dumps({"playlist": obj}, separators=(",", ":"), ensure_ascii=False)


playlist = jspf({
    "identifier": "0A1B", "title": "Road trip", "creator": "Korvex", "duration": 300,
    "track": [
        {"identifier": "H1", "title": "One", "creator": "A", "album": "X", "duration": 100, "location": ["a.sbc"]},
        {"identifier": "H2", "title": "Caf\u00e9", "duration": 200, "location": ["b.sbc"]},
    ],
    "identity": {"version": "2.0", "sourcedevice": "desk", "sourceplaylistId": "p1",
                 "sourcetracks": [{"localpath": "a.sbc", "sourcepath": "/m/a.mp3", "quality": 1},
                                  {"localpath": "b.sbc", "sourcepath": "/m/b.mp3", "quality": 1}]},
})
missing_track = jspf({"title": "Gone", "track": [{"title": "Lost", "location": ["lost.sbc"]},
                                                  {"title": "Up", "location": ["../x.sbc"]}]})
master = jspf({"identifier": "FF", "title": "Personal music master playlist", "track": [
    {"identifier": "0A1B", "title": "Road trip", "location": ["Road/playlist.jspf"]},
    {"identifier": "EE", "title": "Gone", "location": ["Gone/playlist.jspf"]},
    {"title": "Bad", "location": ["../other/playlist.jspf"]},
    {"title": "Dot", "location": ["./playlist.jspf"]},
]})
all_tracks = jspf({"identifier": "AA", "title": "Personal music all tracks playlist",
                   "track": [{"title": "One", "location": ["Road/a.sbc"]}]})

propfind = b"""<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
<D:response><D:href>/dav/personal/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
<D:getlastmodified>Tue, 05 Mar 2024 10:00:00 GMT</D:getlastmodified><D:quota-available-bytes>1000</D:quota-available-bytes>
<D:quota-used-bytes>24</D:quota-used-bytes></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/dav/personal/Road%20trip/a.sbc</D:href><D:propstat><D:prop><D:resourcetype/>
<D:getcontentlength>4096</D:getcontentlength><D:getcontenttype>audio/sbc</D:getcontenttype>
<D:creationdate>2024-03-05T10:00:00Z</D:creationdate></D:prop></D:propstat></D:response>
<D:response><D:href>http://watch/dav/../../etc/x</D:href></D:response>
</D:multistatus>
"""

config = b"""<?xml version="1.0"?>
<velmoraConfig><logLevel value="3" type="1"/><proxy><host value="10.0.0.1"/><port value="8080" type="2"/></proxy>
<knownTrackers><tracker value="AB:CD">Tracker one</tracker></knownTrackers></velmoraConfig>
"""

plist = b"""<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>flag</key><true/><key>count</key><integer>42</integer>
<key>name</key><string>Caf\xc3\xa9</string><key>list</key><array><string>a</string><string>b</string></array>
<key>ratio</key><real>0.5</real><key>blob</key><data>AAEC</data></dict></plist>
"""

music_plist = b"""<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>music.music_folders</key><array><string>/srv/music</string><string>/home/me/Music</string></array>
<key>music.search_itunes</key><false/><key>music.debug.use_replay_gain</key><true/>
<key>music.selected_playlists</key><array><string>0A1B</string><string></string></array>
<key>music.is_onboarding_flow_shown</key><integer>1</integer><key>other</key><date>2024-03-05T10:00:00Z</date></dict></plist>
"""

store = b"""<?xml version="1.0"?>
<velmoraConfig><userStore><music.credentials value="not enciphered"/><page value=""/></userStore></velmoraConfig>
"""

# A multicast DNS answer: id 0, flags 0x8400, one answer: watch.local A 192.168.1.20, then a pointer to the name.
name = b"\x05watch\x05local\x00"
answer = (struct.pack(">HHHHHH", 0, 0x8400, 0, 2, 0, 0) + name + struct.pack(">HHIH", 1, 1, 120, 4) +
          bytes([192, 168, 1, 20]) + b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 120, 4) + bytes([10, 0, 0, 9]))

wav = (b"RIFF" + struct.pack("<I", 4 + (8 + 16) + (8 + 18) + (8 + 400)) + b"WAVE" +
       b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) +
       b"LIST" + struct.pack("<I", 18) + b"INFO" + b"INAM" + struct.pack("<I", 5) + b"Song\x00\x00" +
       b"data" + struct.pack("<I", 400) + bytes(400))
# The same with a title in Latin-1, as RIFF INFO chunks often hold it.
wav_latin1 = wav.replace(b"Song\x00\x00", b"Caf\xe9\x00\x00")
# An MPEG-1 layer III frame header (128 kbit/s, 44.1 kHz) after an ID3v2.3 tag with a title.
id3 = b"ID3\x03\x00\x00" + bytes([0, 0, 0, 17]) + b"TIT2" + struct.pack(">I", 7) + b"\x00\x00\x00Title"
mp3 = id3 + (b"\xff\xfb\x90\x64" + bytes(413)) * 3

# WAV files as sbc-encode takes them: plain, extensible with a sub-format,
# a streamed header whose sizes run past the end, and a mono one it refuses.
pcm = bytes(range(256)) * 4
fmt_plain = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16)
fmt_extensible = (b"fmt " + struct.pack("<IHHIIHHHHI", 40, 0xFFFE, 2, 44100, 44100 * 4, 4, 16, 22, 16, 3) +
                  struct.pack("<H", 1) + bytes(14))
sbc_wav = b"RIFF" + struct.pack("<I", 4 + 24 + 8 + 4 + 8 + len(pcm)) + b"WAVE" + fmt_plain + \
    b"LIST" + struct.pack("<I", 3) + b"odd\x00" + b"data" + struct.pack("<I", len(pcm)) + pcm
sbc_extensible = b"RIFF" + struct.pack("<I", 0) + b"WAVE" + fmt_extensible + b"data" + struct.pack("<I", len(pcm)) + pcm
sbc_streamed = b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + fmt_plain + b"data" + struct.pack("<I", 0xFFFFFFFF) + pcm
sbc_mono = sbc_wav.replace(struct.pack("<HH", 1, 2), struct.pack("<HH", 1, 1), 1)
sbc_rf64 = b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + b"ds64" + struct.pack("<IQQQI", 28, 0, len(pcm), 0, 0) + \
    fmt_plain + b"data" + struct.pack("<I", 0xFFFFFFFF) + pcm
sbc_rifx = b"RIFX" + sbc_wav[4:]

seeds = {
    "service_frames": {
        "status": b"\x00" + frame(b"\x20\x01\x12\x02\x08\x01") + frame(b"") + frame(b"\x20\x00"),
        "jsapi": b"\x01" + frame(b"\x22\x07\x0a\x05hello") + frame(b"\x22\x00"),
        "log-settings": b"\x00" + frame(b"\x08\x02\x10\x01\x1a\x05en_GB"),
        "oversized": b"\x00" + frame(b"\x20\x01") + struct.pack("<I", 0x7fffffff) + b"xx",
        "cut": b"\x00" + frame(b"\x20\x01") + struct.pack("<I", 10) + b"abc",
    },
    "config_file": {
        "groups": p1("port") + p1("proxy") + p1("9090") + config,
        "trackers": p1("tracker") + p1("knownTrackers") + p1("x") + config,
        "damaged": p1("logLevel") + p1("") + p1("4") + b"<velmoraConfig><logLevel value=",
    },
    "user_defaults": {
        "plist": p1("name") + p1("Bob") + plist,
        "other": p1("added") + p1("1") + plist,
        "damaged": p1("k") + p1("v") + b"<plist><dict><key>a</key>",
    },
    "user_store": {
        "store": p1("music.credentials") + p1("{\"a\":1}") + store,
        "odd-key": p1("https://example.com key") + p1("v") + store,
        "empty": p1("k") + p1("v"),
    },
    "propfind": {"multistatus": b"\x02" + propfind, "root": b"\x00" + propfind},
    "mdns": {"answer": p1("watch.local") + answer, "other-name": p1("WATCH.local") + answer},
    "urls": {
        "connect": b"korvex-connect://music",
        "page-mode": b"korvex-connect://pairing?x=1",
        "goto": b"korvex:goto:https://www.korvex.com/help",
        "close-and-goto": b" KORVEX:closeandgoto:http://example.com/",
        "web": b"https://accounts.google.com/o/oauth2",
        "codec": b"a%20b+c%zz%",
    },
    "scrub": {
        "url": p1("Authorization") + b"https://x/?user=a&password=correct horse&b=2",
        "json": p1("Cookie") + b'{"refresh_token" : "abc", "psk":"0011"}\npass=1',
        "key": p1("X-Api-Key") + b"-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n",
    },
    "site_api": {
        "trackers": b"\x00" + b"\x00" + p2('{"devices":[{"id":"ABCDEF012345","productName":"Watch"}]}'),
        "refresh": b"\x05" + b"\x01" + p2("") + b"\x00" + p2('{"access_token":"a","refresh_token":"r"}') +
                   b"\x00" + p2('{"firstName":"A","lastName":"B"}'),
        "storage": b"\x02" + b"\x00" + p2('{"services":[{"serviceId":"personal","allocatedBytes":100}]}'),
        "token": b"\x06" + b"\x00" + p2('{"access_token":"a","refresh_token":"","expires_in":3600}'),
        "record": b"\x09" + b'{"accessToken":"a","refreshToken":"b"}',
    },
    "crash_dumps": {
        "names": b"\x00" + b"\n".join([b"0123ABCD-0123-4567-89AB-0123456789AB.dmp",
                                        b"1700000000-client-0123456789ABCDEF0123456789ABCDEF.p",
                                        b"1700000000-client-0123456789ABCDEF0123456789ABCDEF.s",
                                        b"0170-x-0123456789ABCDEF0123456789ABCDEF.a", b"../x.p", b"a-b-c"]),
        "body": b"\x01" + p1("VelmoraClient") + p1("1.0") + p1("Debian 12") + p1("2026-12-12") + p1("PC") +
                p1("user") + p1("me@example.com") + p1("it crashed") + p1("on start") + p1("PK\x03\x04") +
                p1("logs") + b"diag",
    },
    "playlist_files": {
        "playlist": b"\x00" + playlist.encode(), "missing": b"\x00" + missing_track.encode(),
        "master": b"\x01" + master.encode(), "all-tracks": b"\x02" + all_tracks.encode(),
    },
    "music_cache_reload": {
        "watch": b"\x03\x00" +
                 b"\x00" + p1("playlists.jspf") + p2(master) +
                 b"\x00" + p1("playlist.jspf") + p2(all_tracks) +
                 b"\x00" + p1("Road/playlist.jspf") + p2(playlist) +
                 b"\x00" + p1("Road/a.sbc") + p2("AAAA") +
                 b"\x00" + p1("Road/b.sbc") + p2("BBBBBB") +
                 b"\x00" + p1("Road/stray.sbc") + p2("S") +
                 b"\x00" + p1("Gone/playlist.jspf") + p2(missing_track) +
                 b"\x01" + p1("Empty") +
                 b"\x00" + p1("notes.txt") + p2("x") +
                 b"\x00" + p1("/other/keep.txt") + p2("keep"),
        "no-master": b"\x05\x01" +
                     b"\x00" + p1("Road/playlist.jspf") + p2(playlist) +
                     b"\x00" + p1("Road/a.sbc") + p2("AAAA") +
                     b"\x00" + p1("Two/playlist.jspf") + p2(missing_track),
        "connection-lost": b"\x02\x04" +
                           b"\x00" + p1("playlists.jspf") + p2(master) +
                           b"\x00" + p1("Road/playlist.jspf") + p2(playlist) +
                           b"\x00" + p1("Road/a.sbc") + p2("AAAA"),
    },
    "sbc_pcm_input": {"wav": sbc_wav, "extensible": sbc_extensible, "streamed": sbc_streamed, "mono": sbc_mono,
                      "rf64": sbc_rf64, "rifx": sbc_rifx, "raw": pcm, "short": b"RIF"},
    "tool_key_files": {"tokens": b"\x00eyJhbGciOi.J9-x_y\nr3fr35h+t/k=\n", "tokens-crlf": b"\x00acc\r\nref\r\n",
                       "one-token": b"\x00only\n", "key": b"\x01 00112233AAbbCCdd\n", "odd-key": b"\x01abc\n"},
    "music_settings": {
        "settings": p1("/home/me/Music") + p1("0A1B") + music_plist,
        "duplicates": p1("/m") + p1("") + music_plist.replace(b"<string>/srv/music</string>",
                                                              b"<string>/m</string><string>/m</string>"),
        "empty": p1("/m") + p1("id"),
    },
    "bridge_script_calls": {
        "store": b"\x00\xff" + p1("StorePersistent") + b'["page key","v"]',
        "store-reserved": b"\x00\xff" + p1("StorePersistent") + b'["music.credentials","v"]',
        "get": b"\x00\xff" + p1("GetPersistent") + b'["page key"]',
        "log": b"\x00\xff" + p1("Log") + b'[9,"100% %s %n"]',
        "size": b"\x00\xff" + p1("SetClientWindowSize") + b'[1e308,-5]',
        "load": b"\x00\xff" + p1("LoadURL") + b'["javascript:alert(1)"]',
        "decode": b"\x00\xff" + p1("DecodeAuthentication") + b'["not enciphered"]',
        "echo": b"\x00\xff" + p1("InvokeNativeMethod") +
                json.dumps(['{"name":"EchoClient","args":{"data":"a</script>\u2028"},"id":7}']).encode(),
        "deep": b"\x00\xff" + p1("Log") + b"[" * 100,
        "answer": b"\x01" + '{"id":1,"name":"OnMethodResponse","result":"a\'b\\n</script>\u2028\u0001"}'.encode(),
    },
    "track_metadata": {"wav": b"\x02" + wav, "wav-latin1": b"\x02" + wav_latin1, "mp3": b"\x00" + mp3, "empty": b"\x01"},
}

for target, files in seeds.items():
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode())
print("seeds written for", len(seeds), "targets", file=sys.stderr)
