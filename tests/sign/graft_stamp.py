#!/usr/bin/env python3
"""Moves the time stamp of one signed PE file onto the signature of another:
a stamp made over some other signature, which the signature check must
refuse. Both files must be signed; the donor time-stamped.
Usage: graft_stamp.py DONOR SIGNED OUT
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import der  # noqa: E402 (next to this file)

donor, signed, out = sys.argv[1:4]
stamp = der.unsigned_attributes(der.signer_parts(der.signature(open(donor, "rb").read())))[1]
if stamp is None:
    sys.exit(f"{donor} has no time stamp")
data = open(signed, "rb").read()
blob = der.edit_signer(der.signature(data), lambda children: [
    child.encoded for child in der.unsigned_attributes(children)[0]] + [stamp.encoded])
# dwLength counts the padding, as osslsigncode and signtool write it.
open(out, "wb").write(der.with_table(data, der.win_certificate(blob)))
