# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The ports and values of OvmfEvidence.h, read from that header so guest and host name them once.

EVIDENCE is a dict: name without the OVMF_ prefix -> integer or string, e.g. EVIDENCE["LISTENER_DEBUG_PORT"]."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "OvmfEvidence.h")
_DEFINE = re.compile(r'^#define OVMF_(\w+) (0x[0-9A-Fa-f]+|\d+|"[^"\\]*")\s*$', re.MULTILINE)


def read_evidence_header(path=HEADER):
    with open(path) as header:
        values = {name: value[1:-1] if value.startswith('"') else int(value, 0)
                  for name, value in _DEFINE.findall(header.read())}
    if not values:
        raise ValueError(f"{path}: no OVMF_ definitions")
    return values


EVIDENCE = read_evidence_header()
