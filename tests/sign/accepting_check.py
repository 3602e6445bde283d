#!/usr/bin/env python3
"""Stands in for scripts/check_signature.py in a copy of the scripts, in the
signing tests: it accepts any file, so that what osslsigncode verify alone
refuses shows.
Usage: accepting_check.py SIGNED [OPTION...]"""
print("signed by whoever it was (stand-in check)")
