// The record reader on any bytes, whole images and bare records: it never fails on
// them, and says why whenever it found no record.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const qevos::ImageMetadata meta = qevos::read_metadata(bytes);
    if ((!meta.command || !meta.package) && meta.problems.empty()) std::abort();
    for (const qevos::RecordKind *kind : {&qevos::kCommandRecord, &qevos::kPackageRecord}) {
        std::optional<std::vector<std::string>> strings;
        const std::vector<std::string> problems = qevos::check_record(bytes, *kind, strings);
        if (!strings && problems.empty()) std::abort();
    }
    return 0;
}
