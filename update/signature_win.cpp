#include "update/update_win.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <utility>
#include <vector>

#include "text/win/win.h"
#include "update/update.h"

namespace {

// One owner for each CNG handle kind. Move-only.
template <class Handle, NTSTATUS(WINAPI* Close)(Handle)>
class CngHandle {
 public:
  CngHandle() = default;
  CngHandle(const CngHandle&) = delete;
  CngHandle& operator=(const CngHandle&) = delete;
  ~CngHandle() {
    if (handle_) Close(handle_);
  }
  Handle* Out() { return &handle_; }
  Handle Get() const { return handle_; }

 private:
  Handle handle_ = nullptr;
};

NTSTATUS WINAPI CloseAlgorithm(BCRYPT_ALG_HANDLE handle) {
  return BCryptCloseAlgorithmProvider(handle, 0);
}
using Algorithm = CngHandle<BCRYPT_ALG_HANDLE, CloseAlgorithm>;
using Key = CngHandle<BCRYPT_KEY_HANDLE, BCryptDestroyKey>;
using Hash = CngHandle<BCRYPT_HASH_HANDLE, BCryptDestroyHash>;

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// SHA-256 of the file, read in pieces so that a large file never sits in memory whole.
bool HashFile(const Text& path, std::array<UCHAR, 32>& digest) {
  UniqueHandle file(CreateFileW(WideFromText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  Algorithm sha256;
  Hash hash;
  if (!Succeeded(BCryptOpenAlgorithmProvider(sha256.Out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(BCryptCreateHash(sha256.Get(), hash.Out(), nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  std::vector<UCHAR> piece(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) break;
    if (!Succeeded(BCryptHashData(hash.Get(), piece.data(), got, 0))) return false;
  }
  return Succeeded(
      BCryptFinishHash(hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
}

}  // namespace

bool VerifyFileSignature(const Text& path, const Text& signatureHex, const Text& publicKeyHex) {
  std::array<std::uint8_t, 64> point{};
  std::array<std::uint8_t, 64> signature{};
  if (!BytesFromHex(publicKeyHex, point) || !BytesFromHex(signatureHex, signature)) return false;

  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y, 32 bytes each.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  memcpy(blob.data(), &header, sizeof(header));
  memcpy(blob.data() + sizeof(header), point.data(), point.size());

  Algorithm ecdsa;
  Key key;
  if (!Succeeded(
          BCryptOpenAlgorithmProvider(ecdsa.Out(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(BCryptImportKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Out(),
                                     blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  std::array<UCHAR, 32> digest{};
  if (!HashFile(path, digest)) return false;
  return BCryptVerifySignature(key.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                               signature.data(), static_cast<ULONG>(signature.size()), 0) == 0;
}
