#include "update/update_win.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "text/win/win.h"
#include "update/update.h"

namespace {

// bcrypt.dll is loaded only when an update is verified.
struct Cng {
  template <class Fn>
  static Fn Get(const char* name) {
    return SystemFunction<Fn>(L"bcrypt.dll", name);
  }
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithm =
      Get<decltype(&BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithm =
      Get<decltype(&BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider");
  decltype(&BCryptCreateHash) createHash = Get<decltype(&BCryptCreateHash)>("BCryptCreateHash");
  decltype(&BCryptHashData) hashData = Get<decltype(&BCryptHashData)>("BCryptHashData");
  decltype(&BCryptFinishHash) finishHash = Get<decltype(&BCryptFinishHash)>("BCryptFinishHash");
  decltype(&BCryptDestroyHash) destroyHash = Get<decltype(&BCryptDestroyHash)>("BCryptDestroyHash");
  decltype(&BCryptImportKeyPair) importKeyPair =
      Get<decltype(&BCryptImportKeyPair)>("BCryptImportKeyPair");
  decltype(&BCryptDestroyKey) destroyKey = Get<decltype(&BCryptDestroyKey)>("BCryptDestroyKey");
  decltype(&BCryptVerifySignature) verifySignature =
      Get<decltype(&BCryptVerifySignature)>("BCryptVerifySignature");

  bool Complete() const {
    return openAlgorithm && closeAlgorithm && createHash && hashData && finishHash && destroyHash &&
           importKeyPair && destroyKey && verifySignature;
  }
};

// One owner for a CNG handle, closed by the function it was made with. Move-only.
template <class Handle>
class CngHandle {
 public:
  using Close = std::function<void(Handle)>;
  explicit CngHandle(Close close) : close_(std::move(close)) {}
  CngHandle(const CngHandle&) = delete;
  CngHandle& operator=(const CngHandle&) = delete;
  ~CngHandle() {
    if (handle_) close_(handle_);
  }
  Handle* Out() { return &handle_; }
  Handle Get() const { return handle_; }

 private:
  Close close_;
  Handle handle_ = nullptr;
};

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// SHA-256 of the file, read in pieces so that a large file never sits in memory whole.
bool HashFile(const Cng& cng, const Text& path, std::array<UCHAR, 32>& digest) {
  UniqueHandle file(CreateFileW(WideFromText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  CngHandle<BCRYPT_ALG_HANDLE> sha256([&](BCRYPT_ALG_HANDLE h) { cng.closeAlgorithm(h, 0); });
  CngHandle<BCRYPT_HASH_HANDLE> hash(cng.destroyHash);
  if (!Succeeded(cng.openAlgorithm(sha256.Out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(cng.createHash(sha256.Get(), hash.Out(), nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  std::vector<UCHAR> piece(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) break;
    if (!Succeeded(cng.hashData(hash.Get(), piece.data(), got, 0))) return false;
  }
  return Succeeded(cng.finishHash(hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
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

  const Cng cng;
  if (!cng.Complete()) return false;
  CngHandle<BCRYPT_ALG_HANDLE> ecdsa([&](BCRYPT_ALG_HANDLE h) { cng.closeAlgorithm(h, 0); });
  CngHandle<BCRYPT_KEY_HANDLE> key(cng.destroyKey);
  if (!Succeeded(cng.openAlgorithm(ecdsa.Out(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(cng.importKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Out(),
                                   blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  std::array<UCHAR, 32> digest{};
  if (!HashFile(cng, path, digest)) return false;
  return cng.verifySignature(key.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                             signature.data(), static_cast<ULONG>(signature.size()), 0) == 0;
}
