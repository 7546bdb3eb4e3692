// The discovery engine: a broadcast phase to UDP port 67 and, when that finds
// a PXE service or no usable answer, a unicast phase to port 4011 of the
// candidate servers. Each phase has one sender thread; the calling thread
// receives. They meet through four semaphores.
#pragma once

#include "dhcp_msg.h"
#include "nic_inventory.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <semaphore.h>
#include <string>

namespace lanthorn {

constexpr int kInfoSuccess = 1000;            // g_GetInfoSuccessFlag once an answer is taken
constexpr int g_RetryTimesForBootIP = 120;    // inventory retries
constexpr int g_RetryInterval = 5;            // seconds between inventory attempts
constexpr int kProvisionalWaitSec = 10;       // wait for a final answer after a provisional one
constexpr int kRecvTimeoutSec = 1;
constexpr int kSemPollMs = 500;               // sender's semaphore poll interval
constexpr unsigned kRecvPauseUs = 100;
constexpr int kBroadcastPauses[5] = {2, 4, 8, 16, 32};
constexpr int kUnicastPauses[3] = {4, 8, 16};
constexpr std::uint16_t kDhcpServerPort = 67;
constexpr std::uint16_t kDhcpClientPort = 68;
constexpr std::uint16_t kPxeServerPort = 4011;

constexpr int kWaitProvisional = 100;  // receiver's wait flag while a provisional answer is held

// Results of a run, read by the frame after getBootIP returns.
extern std::uint32_t g_SerIPAddr;  // network byte order
extern std::array<std::uint8_t, kPortListLen> g_Portlist;
extern int g_GetInfoSuccessFlag;
extern int g_i_NetDeviceCnt;

// 0 when the server address and port list are known; -1 otherwise.
int getBootIP(int* deviceCount);

// Candidate list of one NIC: 0 added; 1 already present; -1 missing argument;
// -101 out of memory.
int storeServIPList(NAMEDESC* nic, const char* address);

// Makes `address` the only candidate of every NIC in `list`; 0, or -1.
int SetMacListForRetry(NicList& list, const char* address);

// 1 when `flag` is 100 and at least 10 s passed since `begin`; else 0.
int checkTimeOut(const struct timespec& begin, int flag);

// Judges one port-4011 reply: 0 final answer; 100 provisional answer taken;
// -1 ignored. `opts` is the receiver's option table.
int analyzeOption_4011(const DhcpMessage& reply, int* wait, OptionTable& opts);

// What a port-67 reply (an offer) from one of our NICs asks the receiver to do.
enum class OfferAction {
    Ignore,        // not an offer, or no usable server address
    Candidate,     // a DHCP server: keep it as a port-4011 candidate of the NIC
    Pxe,           // a PXE service: go on to port 4011 with it alone
    Final,         // the server's final answer (ports present when portLen > 0)
    Provisional,   // a provisional answer (ports present when portLen > 0)
};

struct Offer {
    OfferAction action = OfferAction::Ignore;
    std::uint32_t server = 0;                       // network byte order
    std::string word;                               // first nine bytes of option 60
    std::array<std::uint8_t, kPortListLen> ports{};
    int portLen = 0;                                // GetOption's result for option 128
};

// Judges one port-67 reply, its options parsed into `opts`; logs what it
// lacks. The port list is fetched for the final and provisional answers only.
Offer analyzeOption_67(const DhcpMessage& reply, OptionTable& opts);

// Drops the results of an earlier run.
void resetResults();

}  // namespace lanthorn
