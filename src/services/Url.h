#pragma once

#include <string>
#include <string_view>

// Small helpers over absolute URL texts ("scheme://authority/path?query#fragment"), as the
// request layer builds them from a validated base URL.
namespace parlendo::url {

// Whether text is an absolute http or https URL as libcurl's URL parser takes one (so that every
// URL accepted here is one the transport can send to): scheme letters in any case, one to three
// slashes, a host (a name without the characters that cannot be in one, or a bracketed IPv6
// address, with an optional zone), optional credentials before an "@" and an optional port up to
// 65535 (an empty one too), then anything. No space or control character anywhere.
bool isHttpUrl(std::string_view text);

// Appends an already percent-encoded path ("/v1/transcribe") to the URL's path, so that exactly
// one "/" joins them ("https://h/base/" and "https://h/base" both give "https://h/base/v1/...");
// a query or fragment of the URL stays after the new path.
std::string appendingPath(std::string_view url, std::string_view encodedPath);

// Percent-encodes text as one path segment: everything but the unreserved characters, the
// sub-delimiters, ":" and "@" is escaped, "/" and "%" included, so an identifier can never add
// segments or escapes of its own.
std::string encodePathSegment(std::string_view text);

// The URL's path with its percent-escapes decoded ("/v1/dictation/ a /finalize"); empty when
// the URL has no path. Malformed escapes are kept as written.
std::string decodedPath(std::string_view url);

}  // namespace parlendo::url
