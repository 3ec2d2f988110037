#!/usr/bin/env python3
"""Reads an EDF+ file by the published format, independently of the project's code, and prints
what the tests compare: header fields, signal parameters, a checksum of each ordinary signal's
samples and the annotations (onset text and texts of every TAL, time-keeping TALs included)."""
import json
import struct
import sys


def text(raw):
    return raw.decode("ascii").strip()


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"0       ":
        raise SystemExit("not an EDF file")
    header_bytes = int(text(data[184:192]))
    records = int(text(data[236:244]))
    duration = float(text(data[244:252]))
    ns = int(text(data[252:256]))
    if header_bytes != 256 * (ns + 1):
        raise SystemExit("header size does not match the signal count")
    widths = [16, 80, 8, 8, 8, 8, 8, 80, 8, 32]
    names = ["label", "transducer", "dimension", "phys_min", "phys_max", "dig_min", "dig_max",
             "prefilter", "samples", "reserved"]
    fields = {}
    pos = 256
    for name, width in zip(names, widths):
        fields[name] = [text(data[pos + i * width:pos + (i + 1) * width]) for i in range(ns)]
        pos += ns * width
    samples = [int(n) for n in fields["samples"]]
    record_size = 2 * sum(samples)
    if len(data) != header_bytes + records * record_size:
        raise SystemExit("file size does not match the header")
    sums = [0] * ns
    tals = []
    for r in range(records):
        offset = header_bytes + r * record_size
        for s in range(ns):
            chunk = data[offset:offset + 2 * samples[s]]
            offset += 2 * samples[s]
            if fields["label"][s] == "EDF Annotations":
                for tal in chunk.split(b"\x00"):
                    if not tal:
                        continue
                    parts = tal.split(b"\x14")
                    if parts[-1] != b"":
                        raise SystemExit("TAL not closed by byte 20")
                    onset = parts[0].split(b"\x15")[0].decode("ascii")
                    if onset[0] not in "+-":
                        raise SystemExit("onset without sign")
                    tals.append([r, onset] + [p.decode("utf-8") for p in parts[1:-1]])
            else:
                values = struct.unpack("<%dh" % samples[s], chunk)
                sums[s] += sum((i + 1) * v for i, v in enumerate(values))
    json.dump({
        "patient": text(data[8:88]),
        "recording": text(data[88:168]),
        "start": text(data[168:176]) + " " + text(data[176:184]),
        "reserved": text(data[192:236]),
        "records": records,
        "duration": duration,
        "signals": fields,
        "checksums": sums,
        "tals": tals,
    }, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
