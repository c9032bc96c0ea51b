# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The image's size and stack goals, shared by the budget checks and the report (bytes)."""
PE32_IMAGE_GOAL = 1792
TE_IMAGE_GOAL = 1408
TE_FFS_GOAL = 1536
# The deepest call chain may not grow beyond what it was before the code was made smaller.
STACK_GOAL = 892
