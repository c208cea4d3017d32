// The maker's fixed names: feed and download hosts and the application's
// identifier. Until the maker runs a real server
// the domains are names under the reserved ".invalid" domain, so that no
// build ever talks to a stranger's server.
#pragma once

namespace zuvo::app::update {

// The public feed: https://<kFeedHost><kFeedPath>.
inline constexpr char kFeedHost[] = "updates.qrv.invalid";
inline constexpr char kFeedPath[] = "/zuvo/update.json";
// Package downloads: this domain and its subdomains, the code-hosting host,
// and subdomains of its raw-content domain (all over https).
inline constexpr char kUpdateDomain[] = "qrv.invalid";
inline constexpr char kCodeHost[] = "code-host.invalid";
inline constexpr char kRawContentDomain[] = "raw.code-host.invalid";

inline constexpr char kBundleId[] = "ro.qrv.zuvo";

// The full fingerprint of the maker's release key, which signs packages;
// set by the build (ZUVO_UPDATE_SIGNING_KEY), never at run time.
inline constexpr char kSigningKey[] = ZUVO_UPDATE_SIGNING_KEY;

// The application inside an update package: its programs, and the
// documents installed into share/ZUVO.
inline constexpr char kAppName[] = "ZUVO.app";
inline constexpr char kInfoPlist[] = "Contents/Info.plist";
inline constexpr char kExecutable[] = "Contents/MacOS/ZUVO";
inline constexpr char kEngine[] = "Contents/MacOS/zuvo-cli";
inline constexpr char kResources[] = "Contents/Resources";

} // namespace zuvo::app::update
