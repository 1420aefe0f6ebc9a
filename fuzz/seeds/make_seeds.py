#!/usr/bin/env python3
"""Writes the seed corpora beside this script. The files are kept in the
repository; run this again only to change them."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 21740


def entry_offset(i):
    return 236 + 84 * i


def put_seq(rec, at, content, length=None):
    rec[at] = len(content) if length is None else length
    rec[at + 1:at + 1 + len(content)] = content


def put_entry(rec, at, mark, begin, end):
    rec[at:at + 2] = struct.pack("<H", mark)
    put_seq(rec, at + 2, begin)
    put_seq(rec, at + 43, end)


def typical():
    rec = bytearray(SIZE)
    put_seq(rec, 0, b"Sample dot matrix printer")
    put_entry(rec, 68, 0, b"\x1b@", b"")
    put_entry(rec, 152, 0, b"\x0c", b"")
    put_entry(rec, entry_offset(27), 27, b"\x1bE", b"")
    for c in range(65, 75):
        put_entry(rec, entry_offset(c), c, bytes([c, 8, ord("_")]), b"\x1b-0")
    return rec


def all_length_255():
    rec = bytearray(b"\x1b" * SIZE)
    rec[0] = 255
    for at in (68, 152):
        rec[at:at + 2] = b"\xff\xff"
        rec[at + 2] = rec[at + 43] = 255
    for c in range(256):
        at = entry_offset(c)
        rec[at:at + 2] = struct.pack("<H", c or 0xFFFF)
        rec[at + 2] = rec[at + 43] = 255
    return rec


def escapes_in_description():
    rec = typical()
    text = b"\x1b[2J\x1b]0;title\x07\x1b[31m\x9b1m\x1bc\x00\x7f\x85\x9f\r\n\t\x08"
    put_seq(rec, 0, (text * 4)[:67])
    put_entry(rec, entry_offset(0), 1, b"\x1b[H\x00\x9b", b"\x1b]2;x\x07")
    put_entry(rec, entry_offset(255), 255, bytes(range(0, 40)), bytes(range(216, 256)))
    return rec


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


write("driver_file", "all_ff", b"\xff" * SIZE)
write("driver_file", "length_255", all_length_255())
write("driver_file", "escapes_in_description", escapes_in_description())
write("driver_file", "typical", typical())
write("driver_file", "short", typical()[:100])
write("driver_file", "long", typical() + b"\xff\x1b[2J" * 1000)


def odd_forms():
    """Every byte the text form needs a line of its own for."""
    rec = typical()
    put_seq(rec, 0, b"Old description", length=3)
    put_seq(rec, entry_offset(27) + 2, b"\x1bE\x01", length=1)
    put_seq(rec, entry_offset(66) + 43, b"", length=200)
    rec[68:70] = struct.pack("<H", 7)
    put_entry(rec, entry_offset(0), 1, b"\x01", b"")
    put_entry(rec, entry_offset(ord("#")), 300, b":#", b"")
    put_entry(rec, entry_offset(ord(":")), ord(":"), b"", b"")
    put_entry(rec, entry_offset(ord("<")), 0, b"<>", b"")
    return rec


write("prdriver", "all_ff", b"\xff" * SIZE)
write("prdriver", "typical", typical())
write("prdriver", "odd_forms", odd_forms())
write("prdriver", "text", b"""prdriver driver text, format 1
# a comment

<DESC>: Sample<32>dot matrix
<INIT>: <27>@
<FINI> mark: 2
<27>[beg]: <27>E
<27>[beg] tail: <1><0>
<58> mark: 0
<58>[end]: <58>
A[end] length: 41
<DESC> tail: x
""")

for name, text in {
    "escape_e": b"<27>E",
    "huge_code": b"<999999999999>",
    "broken_code": b"<12x3>",
    "letters": b"ABC",
    "empty_code": b"<>",
    "nested": b"<<65>",
    "unclosed": b"<65<66>",
    "trailing_open": b"A<",
    "lone_close": b"a>b",
    "brackets": b"<60><62><32><0><255><256><007>",
    "fifty_letters": b"abcdefghijklmnopqrstuvwxy" * 2,
}.items():
    write("parse_codes", name, text)

# Each is read twice: as bytes a terminal sent, and as a recipe of text and
# sequences (its first byte the locale, odd for UTF-8, and above that bit
# the terminal whose keys are in play: 1 linux, 2 rxvt-unicode, 3 cons25).
for name, data in {
    "typed_text": b"\x01\x00\x07abcdefg\x06\x05hello",
    "osc_title": b"\x1b]0;title\x07\x1b]2;caf\xc3\xa9\x1b\\",
    "dcs_apc_pm_sos": b"\x1bP1$r0m\x1b\\\x1b_Gi=1\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\\x1bPcut\x18",
    "c1_utf8": b"\xc2\x9b2J\xc2\x9d0;t\xc2\x9c\xc2\x8fP",
    "c1_single_byte": b"\x00\x9b2J\x9d0;t\x9c\x8fP\x90x\x9c",
    "mouse": b"\x1b[M !!\x1b[<0;5;5M\x1b[<0;5;5m\x1b[32;5;5M",
    "replies": b"\x1b[?1;2c\x1b[>41;330;0c\x1b[12;40R\x1b[I\x1b[O\x1b[?2004;1$y",
    "paste": b"\x1b[200~pasted text\x1b[201~",
    "keys": b"\x1b[A\x1bOP\x1b[15~\x1b[1;5C\x1bOM\r\x7f\x08\x03\x1a\x1b",
    "odd_key_strings": b"\x03a\x1b[[Ab\x1b[3$c\x1b[Md\x1b[[E\x1b[6$e\x1b[8^\x1b[[",
    "recipe_mix": bytes([1, 0, 7, 65, 66, 67, 68, 69, 70, 71, 72, 1, 2, 3, 4, 5, 6, 4, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1]),
}.items():
    write("key_input", name, data)
