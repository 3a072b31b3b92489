#!/usr/bin/env python3
"""Prints the cases of a JUnit XML report (ctest --output-junit) as TAP lines, the form every
test layer reports in: "ok - name", "ok - name # SKIP reason" or "not ok - name". Exits 1 when
the report cannot be read."""
import sys
import xml.etree.ElementTree as ET

try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError) as error:
    print(f"not ok - the test report {sys.argv[1]} cannot be read: {error}")
    sys.exit(1)
for case in cases:
    name = case.get("name")
    if case.find("failure") is not None or case.find("error") is not None:
        print(f"not ok - {name}")
    elif (skipped := case.find("skipped")) is not None:
        print(f"ok - {name} # SKIP {skipped.get('message', '')}".rstrip())
    else:
        print(f"ok - {name}")
