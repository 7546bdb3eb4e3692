// Bond inventory of the older distributions (interfaces eth0 to eth9) and the
// SUSE list of interface configuration files.
#pragma once

#include "common/nicinfo.h"

#include <cstddef>

constexpr int kBondMaxNo = 10;                 // bond0 .. bond9, eth0 .. eth9
constexpr std::size_t kSuseFileSize = 128;
constexpr std::size_t kSuseLineMax = 127;

// Results of the SUSE helpers.
constexpr int kTeamCmdFailed = -2;
constexpr int kTeamTmpUnreadable = -3;
constexpr int kSuseHwcfgFailed = -4;
constexpr int kSuseResultUnreadable = -5;
constexpr int kSuseResultUncreatable = -6;
constexpr int kSuseWriteFailed = -7;
constexpr int kSuseIfconfigStatus = -8;
constexpr int kSuseIfconfigSignal = -9;
constexpr int kSuseNoVersion = -10;

// The bonds with the eth numbers of their slaves (Red Hat before 7, SUSE up
// to 11), as get_NicTeamInf reports them; one table for the applier and the
// cleaner.
extern NicInfo giAns_inf[kNicRecords];
// Empties the table: no name, every number -1.
void clearBondTable();

int get_NicTeamInf(NicInfo* out, int capacity, int* errCode);
int get_BondingInf(NicInfo* out, int capacity, int* errCode);
int SUSE_get_BondingInf(NicInfo* out, int capacity, int* errCode);
int GetSUSENICFileList(char files[kBondMaxNo][kSuseFileSize]);
