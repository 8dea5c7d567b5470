// The keys of the certificates Domoticz ships in its source tree, private halves included: a
// server that still serves one is encrypted but anyone on the network can pretend to be it. Such
// a key is never called trusted; the words for it are the callers'.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace velmo::domoticz {

// "sha256//" and the base64 SHA-256 of the SubjectPublicKeyInfo, newest first: 2025.1 and later,
// 2015-05 to 2025-05, 2015-01 to 2015-05.
inline constexpr std::array<std::string_view, 3> kPublishedKeys{
    "sha256//rW7+XCA90E7FGyL0knD/N8pdB67P09hmanmMBHPt5N4=",
    "sha256//C+0F9/QMCJT8iM/1hTqLJgQ7G7nHuwmENNQxg6nOz+E=",
    "sha256//RIwecjT91YIfV4XdrHf5u47k6m+7zZJK8xRP8kq8Zvk=",
};

// True when `key` is one of `published` (by default the keys Domoticz has shipped).
bool IsPublishedKey(std::string_view key,
                    std::span<const std::string_view> published = kPublishedKeys);

}  // namespace velmo::domoticz
