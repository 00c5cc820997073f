#pragma once
// The version this program reports to the ingest service and compares release feeds with.

namespace inkfold {

inline constexpr const char *kAppVersion = "1.0.10.0";

} // namespace inkfold
