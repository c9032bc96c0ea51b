// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the nonce-restore SMM driver's suites share: the nonce they give it, and an independent reckoning
// of the fingerprint (written out here, not taken from the driver's header).
#ifndef TEST_PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORETESTSUPPORT_H_
#define TEST_PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORETESTSUPPORT_H_

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "Ovmf/NonceRestoreSmm/NoncePage.h"

inline constexpr UINT8 kTestNonce[NONCE_SIZE] = {0x3C, 0x91, 0x5E, 0x07, 0xD4, 0xA2, 0x68, 0xF1,
                                                 0x0B, 0x7D, 0xC6, 0x29, 0x84, 0xEE, 0x53, 0x1A};

// FNV-1a, 32 bits, over the 16 bytes.
inline uint32_t Fingerprint(const UINT8 *Nonce) {
  uint32_t Hash = 2166136261u;
  for (unsigned Index = 0; Index < NONCE_SIZE; ++Index) {
    Hash = (Hash ^ Nonce[Index]) * 16777619u;
  }
  return Hash;
}

// The fingerprint as the lines show it: "0x" and eight upper-case digits.
inline std::string FingerprintText(const UINT8 *Nonce) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%08X", static_cast<unsigned>(Fingerprint(Nonce)));
  return Text;
}

// kTestNonce with its last bytes changed until the fingerprint's top digit is 0, so that a line shows a
// leading zero.
inline std::array<UINT8, NONCE_SIZE> NonceWithSmallFingerprint() {
  std::array<UINT8, NONCE_SIZE> Nonce;
  std::memcpy(Nonce.data(), kTestNonce, NONCE_SIZE);
  for (unsigned Tweak = 0; Fingerprint(Nonce.data()) >= 0x10000000u; ++Tweak) {
    Nonce[14] = static_cast<UINT8>(Tweak >> 8);
    Nonce[15] = static_cast<UINT8>(Tweak);
  }
  return Nonce;
}

// Whether Text shows any 32-bit word of the nonce in hex, in either byte order: none may reach a port.
inline bool ShowsNonceWords(const std::string &Text, const UINT8 *Nonce) {
  std::string Upper = Text;
  for (char &C : Upper) {
    C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
  }
  for (unsigned Word = 0; Word < NONCE_SIZE / 4; ++Word) {
    const UINT8 *B = Nonce + 4 * Word;
    char Forward[16];
    char Backward[16];
    std::snprintf(Forward, sizeof(Forward), "%02X%02X%02X%02X", B[0], B[1], B[2], B[3]);
    std::snprintf(Backward, sizeof(Backward), "%02X%02X%02X%02X", B[3], B[2], B[1], B[0]);
    if (Upper.find(Forward) != std::string::npos || Upper.find(Backward) != std::string::npos) {
      return true;
    }
  }
  return false;
}

#endif  // TEST_PLATFORM_OVMF_NONCERESTORESMM_NONCERESTORETESTSUPPORT_H_
