#pragma once
// The credential store on Linux: generic passwords in the Secret Service (gnome-keyring, KWallet)
// through libsecret, addressed by "service" and "account" attributes.
#include "platform/machine.hpp"

namespace cvn {

class SecretServiceStore : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> open(const std::string& service,
                                                const std::string& account) override;
};

}  // namespace cvn
