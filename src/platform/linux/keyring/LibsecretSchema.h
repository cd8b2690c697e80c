#pragma once

#ifndef SECRET_API_SUBJECT_TO_CHANGE
#define SECRET_API_SUBJECT_TO_CHANGE
#endif
#include <libsecret/secret.h>

namespace parlendo {

// The schema of this program's Secret Service items, with the attributes "service", "account" and
// "profile". Kept apart from LibsecretStore.h, which leaves libsecret out of its users.
extern const SecretSchema kLibsecretSchema;

}  // namespace parlendo
