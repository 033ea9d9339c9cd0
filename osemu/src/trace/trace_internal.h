// Shared between the call trace and the trace report.
#pragma once

#include "osemu/trace.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace osemu::trace_detail {

std::mutex& records_mutex();
std::vector<TraceRecord*>& records();
void print_last_calls(const TraceRecord& record);
void print_stack(const TraceRecord& record, std::int32_t newest);
extern std::atomic<bool> report_started;
void reset_memwatch_for_tests();

} // namespace osemu::trace_detail
