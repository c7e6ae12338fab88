#include "update/update_win.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <utility>
#include <vector>

#include "text/win/win.h"
#include "update/update.h"

namespace {

// bcrypt.dll is loaded by the first check of an update, not at start-up. Once loaded it
// stays, so the functions are looked up once.
struct Cng {
  static constexpr const wchar_t* kDll = L"bcrypt.dll";
  decltype(&::BCryptOpenAlgorithmProvider) openAlgorithm =
      SYSTEM_FUNCTION(kDll, BCryptOpenAlgorithmProvider);
  decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithm =
      SYSTEM_FUNCTION(kDll, BCryptCloseAlgorithmProvider);
  decltype(&::BCryptCreateHash) createHash = SYSTEM_FUNCTION(kDll, BCryptCreateHash);
  decltype(&::BCryptHashData) hashData = SYSTEM_FUNCTION(kDll, BCryptHashData);
  decltype(&::BCryptFinishHash) finishHash = SYSTEM_FUNCTION(kDll, BCryptFinishHash);
  decltype(&::BCryptDestroyHash) destroyHash = SYSTEM_FUNCTION(kDll, BCryptDestroyHash);
  decltype(&::BCryptImportKeyPair) importKeyPair = SYSTEM_FUNCTION(kDll, BCryptImportKeyPair);
  decltype(&::BCryptDestroyKey) destroyKey = SYSTEM_FUNCTION(kDll, BCryptDestroyKey);
  decltype(&::BCryptVerifySignature) verifySignature = SYSTEM_FUNCTION(kDll, BCryptVerifySignature);

  bool Complete() const {
    return openAlgorithm && closeAlgorithm && createHash && hashData && finishHash && destroyHash &&
           importKeyPair && destroyKey && verifySignature;
  }
};

const Cng& Bcrypt() {
  static const Cng cng;
  return cng;
}

// A handle exists only once the table is complete, so its closer is there.
void CloseAlgorithm(BCRYPT_ALG_HANDLE algorithm) {
  Bcrypt().closeAlgorithm(algorithm, 0);
}
void DestroyHash(BCRYPT_HASH_HANDLE hash) {
  Bcrypt().destroyHash(hash);
}
void DestroyKey(BCRYPT_KEY_HANDLE key) {
  Bcrypt().destroyKey(key);
}
using AlgorithmHandle = Unique<BCRYPT_ALG_HANDLE, CloseAlgorithm>;
using HashHandle = Unique<BCRYPT_HASH_HANDLE, DestroyHash>;
using KeyHandle = Unique<BCRYPT_KEY_HANDLE, DestroyKey>;

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// SHA-256 of the bytes of an open file from its start, read in pieces so that a large file
// never sits in memory whole; its length in length.
bool HashFile(const Cng& cng, HANDLE file, std::array<std::uint8_t, 32>& digest,
              std::int64_t& length) {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return false;
  AlgorithmHandle sha256;
  HashHandle hash;
  if (!Succeeded(cng.openAlgorithm(sha256.Put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(cng.createHash(sha256.Get(), hash.Put(), nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  std::vector<UCHAR> piece(64 * 1024);
  length = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) break;
    length += got;
    if (!Succeeded(cng.hashData(hash.Get(), piece.data(), got, 0))) return false;
  }
  return Succeeded(cng.finishHash(hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
}

bool HashBytes(const Cng& cng, const Text& bytes, std::array<std::uint8_t, 32>& digest) {
  AlgorithmHandle sha256;
  HashHandle hash;
  return Succeeded(cng.openAlgorithm(sha256.Put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
         Succeeded(cng.createHash(sha256.Get(), hash.Put(), nullptr, 0, nullptr, 0, 0)) &&
         Succeeded(cng.hashData(hash.Get(),
                                reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                static_cast<ULONG>(bytes.size()), 0)) &&
         Succeeded(cng.finishHash(hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
}

}  // namespace

bool VerifyReleaseRecord(const ReleaseClaim& claim, const Text& publicKeyHex) {
  std::array<std::uint8_t, 64> point{};
  std::array<std::uint8_t, 64> signature{};
  if (!BytesFromHex(publicKeyHex, point) || !BytesFromHex(claim.signatureHex, signature)) {
    return false;
  }

  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y, 32 bytes each.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  memcpy(blob.data(), &header, sizeof(header));
  memcpy(blob.data() + sizeof(header), point.data(), point.size());

  const Cng& cng = Bcrypt();
  if (!cng.Complete()) return false;
  AlgorithmHandle ecdsa;
  KeyHandle key;
  if (!Succeeded(cng.openAlgorithm(ecdsa.Put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(cng.importKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Put(),
                                   blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  // The signature covers the release's record, never the bytes alone: an older release or a
  // signed file under another name does not pass for the one announced.
  Text record = ClaimRecord(claim);
  std::array<std::uint8_t, 32> recordDigest{};
  if (record.empty() || !HashBytes(cng, record, recordDigest)) return false;
  return cng.verifySignature(key.Get(), nullptr, recordDigest.data(),
                             static_cast<ULONG>(recordDigest.size()), signature.data(),
                             static_cast<ULONG>(signature.size()), 0) == 0;
}

bool FileMatchesRelease(HANDLE file, const ReleaseClaim& claim) {
  const Cng& cng = Bcrypt();
  if (!cng.Complete()) return false;
  std::array<std::uint8_t, 32> digest{};
  std::int64_t length = 0;
  return HashFile(cng, file, digest, length) && length == claim.length && digest == claim.sha256;
}

bool VerifyRelease(HANDLE file, const ReleaseClaim& claim, const Text& publicKeyHex) {
  return VerifyReleaseRecord(claim, publicKeyHex) && FileMatchesRelease(file, claim);
}
