#!/usr/bin/env python3
"""Reads an EDF+ file with MNE-Python, a reader used in research, and writes what it found for
the tests to compare: the signal names, rate and length as JSON on standard output, and every
sample of every signal in microvolts (float64, little-endian, signal after signal) into OUT."""
import json
import sys

import mne


def main(path, out):
    raw = mne.io.read_raw_edf(path, preload=True, verbose="error")
    data = raw.get_data() * 1e6
    data.astype("<f8").tofile(out)
    json.dump({"names": raw.ch_names, "rate": raw.info["sfreq"], "samples": int(raw.n_times)},
              sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
