// A host's side of the filter interface: the record, the master pointer its
// handle points at, the time base and the service tables, linked to one another.
// The owner fills in the services, buffers and times. Only host_record.h is
// needed, so the 32-bit hosts and the native ones build their tables alike.
#pragma once

#include "host_record.h"

struct RecordTables {
    HostVideoRecord record{};
    HostVideoRecord* recordMasterPointer = &record;
    HostTimeInfo timeInfo{};
    ServiceSuites suites{};
    MemoryServices memory{};
    BufferServices buffers{};
    BlitServices blit{};

    RecordTables()
    {
        suites.memoryServices = &memory;
        suites.bufferServices = &buffers;
        record.blitServices = &blit;
        record.timeInfo = &timeInfo;
        record.serviceSuites = &suites;
    }
    RecordTables(const RecordTables&) = delete;  // the tables point into themselves
    RecordTables& operator=(const RecordTables&) = delete;

    // The record handle xFilter is given.
    RecordHandle Handle() { return &recordMasterPointer; }
};
