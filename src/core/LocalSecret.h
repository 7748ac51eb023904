#pragma once

#include <QString>

// Protection of the values kept in the settings file that must not be read
// from it alone: the remembered password and the session token.
//
// Current form (tag "v4"): "$v4$" + Base64(IV ‖ AES-256-CBC ciphertext ‖
// HMAC-SHA-256), under keys derived from a per-user key that the platform
// keeps outside the settings file. A value from another machine or user, or
// an altered one, fails the check and reads as nothing.
// Older forms are still read so stored values can be migrated: "v3"
// (AES-256-CBC under SHA-256 of device id, "|" and a salt) and the untagged
// XOR form. Callers store the value with localSecretFormat() beside it and
// rewrite values for which isCurrentLocalSecret() is false.

// The tag to store beside values written by encryptLocalSecret.
QString localSecretFormat();

// Empty for an empty text, or when the key or the encryption is unavailable.
QString encryptLocalSecret(const QString &text);

// Empty on every failure: empty value, wrong key, failed check, bad length.
QString decryptLocalSecret(const QString &value, const QString &format);

// Whether a stored value is already in the current form.
bool isCurrentLocalSecret(const QString &value, const QString &format);

// The encoder of the untagged XOR form; kept for completeness, never used to
// store new values.
QString encryptLegacyLocalSecret(const QString &text);
