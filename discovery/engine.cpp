#include "engine.h"

#include "lanthorn_log.h"
#include "reply_origin.h"
#include "smbios_uuid.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lanthorn {

// Network byte order, copied straight from option 54 of the reply, so it can go into s_addr
// without conversion.
std::uint32_t g_SerIPAddr = 0;
std::array<std::uint8_t, kPortListLen> g_Portlist{};
// Becomes kInfoSuccess as soon as a port list is stored, even a provisional one, and decides the
// return value of getBootIP.
int g_GetInfoSuccessFlag = 0;
int g_i_NetDeviceCnt = 0;

namespace {

constexpr std::size_t kIfNameLen = 16;  // bytes of the interface request name
constexpr char kBroadcastAddr[] = "255.255.255.255";

// Everything one getBootIP run owns. The destructor releases it on every path.
struct RunState {
    // Shared without a lock. In the broadcast phase the receiver changes servList while the sender
    // reads devName and ipAddr; in the unicast phase neither thread changes the list. New code in
    // either thread has to keep to that split.
    NicList nics;
    std::uint8_t gcShortUUID[16] = {};
    // One pair per phase. The GetServerIP semaphore is posted by whichever side finishes first:
    // the receiver with an answer, or the sender after its last round. The WaitTimeout one is
    // posted by the receiver when the wait after a provisional answer runs out.
    sem_t sem_GetServerIP, sem_WaitTimeout, sem_GetServerIP4011, sem_WaitTimeout4011;
    OptionTable opts;  // the receiving thread's
    TrustedSegment trust;  // where replies may come from

    RunState() {
        // The semaphores start at zero, so a take succeeds only after the other thread has posted.
        sem_init(&sem_GetServerIP, 0, 0);
        sem_init(&sem_WaitTimeout, 0, 0);
        sem_init(&sem_GetServerIP4011, 0, 0);
        sem_init(&sem_WaitTimeout4011, 0, 0);
    }
    ~RunState() {
        sem_destroy(&sem_GetServerIP);
        sem_destroy(&sem_WaitTimeout);
        sem_destroy(&sem_GetServerIP4011);
        sem_destroy(&sem_WaitTimeout4011);
        for (auto& nic : nics) {
            // A negative slot holds no socket. The slots are visited by position, because a failed
            // address can leave a gap between two open ones.
            for (int& fd : nic.sockFd) {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
            nic.sockCount = 0;
            nic.servList.clear();
        }
        nics.clear();
        opts.clear();
    }
    // Copying would duplicate the semaphores and close the same descriptors twice.
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
};

// The sending thread's own request state.
struct SenderState {
    std::string IfName;
    std::string IfAddr;
    std::uint8_t ClientHwAddr[6] = {};
    DhcpMessage DhcpMsgSend{};
    int dhcpSocket = -1;
};

// Setting the descriptor to -1 makes a second call harmless, which getBootIP relies on when it
// closes the receiving socket after recvMessage has already done so.
void close_socket(int* fd) {
    if (fd && *fd != -1) {
        ::close(*fd);
        *fd = -1;
    }
}

void close_dhcpSocket(SenderState& s) { close_socket(&s.dhcpSocket); }

std::string dotted(std::uint32_t netOrder) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&netOrder);
    char buf[20];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return buf;
}

bool setInt(int fd, int level, int opt, int value) {
    return ::setsockopt(fd, level, opt, &value, sizeof value) == 0;
}

bool setRecvTimeout(int fd, int seconds) {
    struct timeval tv {};
    tv.tv_sec = seconds;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

// An empty address binds to all local addresses, and port 0 lets the kernel choose one. Returns
// false with errno set on failure, since callers print errno.
bool bindTo(int fd, const std::string& addr, std::uint16_t port) {
    struct sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (addr.empty()) {
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_aton(addr.c_str(), &sa.sin_addr) == 0) {
        // inet_aton does not report through errno, so it is set here to keep the caller's log
        // message from showing a stale error.
        errno = EINVAL;
        return false;
    }
    return ::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0;
}

bool hardwareAddress(int fd, const std::string& ifName, std::uint8_t out[6]) {
    struct ifreq ifr {};
    // At most 15 characters are copied into the zeroed request, so the name stays terminated. The
    // descriptor is just a handle for the ioctl and need not be bound.
    std::memcpy(ifr.ifr_name, ifName.data(), std::min(ifName.size(), kIfNameLen - 1));
    if (::ioctl(fd, SIOCGIFHWADDR, &ifr) != 0) return false;
    std::memcpy(out, ifr.ifr_hwaddr.sa_data, 6);
    return true;
}

// Opens a socket bound to the interface's own address on the client port, so that the broadcast
// leaves with that source address. On any failure the socket is closed again and dhcpSocket is -1;
// on success the caller must close it.
int create_dhcpSocket(SenderState& s) {
    const char* dev = s.IfName.c_str();
    s.dhcpSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s.dhcpSocket < 0) {
        LogWrite(LOG_LVL_WARNING, "error!:create new socket = -1 <dhcpSocket> dev=%s.\n", dev);
        s.dhcpSocket = -1;
        return -1;
    }
    // Descriptor 0 can be handed out when standard input is closed. It is refused like an error.
    if (s.dhcpSocket == 0) {
        LogWrite(LOG_LVL_WARNING, "error!:create new socket <dhcpSocket> dev=%s.\n", dev);
        close_dhcpSocket(s);
        return -1;
    }
    std::uint8_t hw[6];
    if (!hardwareAddress(s.dhcpSocket, s.IfName, hw)) {
        LogWrite(LOG_LVL_WARNING, "error!:get hardware address <dhcpSocket> dev=%s.\n", dev);
        close_dhcpSocket(s);
        return -1;
    }
    // The receiving socket already holds the same port on the wildcard address. Both sockets need
    // this option, or the bind below would fail with the address in use.
    if (!setInt(s.dhcpSocket, SOL_SOCKET, SO_REUSEADDR, 1)) {
        LogWrite(LOG_LVL_WARNING, "error!:set -SO_REUSEADDR <dhcpSocket> dev=%s.\n", dev);
        close_dhcpSocket(s);
        return -1;
    }
    // Without this option the kernel refuses to send to 255.255.255.255.
    if (!setInt(s.dhcpSocket, SOL_SOCKET, SO_BROADCAST, 1)) {
        LogWrite(LOG_LVL_WARNING, "error!:set -SO_BROADCAST <dhcpSocket> dev=%s.\n", dev);
        close_dhcpSocket(s);
        return -1;
    }
    if (!bindTo(s.dhcpSocket, s.IfAddr, kDhcpClientPort)) {
        LogWrite(LOG_LVL_WARNING, "ERROR: bind() failed.errno=%s dev=%s.\n", std::strerror(errno), dev);
        close_dhcpSocket(s);
        return -1;
    }
    // Copied last, so a failed attempt leaves the previous address in the state untouched.
    std::memcpy(s.ClientHwAddr, hw, 6);
    return 0;
}

int sendMessage(SenderState& s, int sock, const std::string& address, std::uint16_t port) {
    LogWrite(LOG_LVL_DEBUG, "sendMessage: now sending package to server(%s) by NIC(%s)...\n", address.c_str(),
             s.IfName.c_str());
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // The address may be text taken from a stored candidate; one that does not parse is reported
    // as a failed send.
    if (inet_aton(address.c_str(), &to.sin_addr) == 0) return -1;
    ssize_t n = ::sendto(sock, s.DhcpMsgSend.data(), s.DhcpMsgSend.size(), 0,
                         reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    // The comparison is signed, so an error return of -1 counts as short as well. Cast to an
    // unsigned type it would look like a huge length and pass.
    if (n < static_cast<ssize_t>(kDhcpMsgLen)) {
        LogWrite(LOG_LVL_WARNING, "error!:sendto <dhcpSocket>,int_Status=%d. IfName=%s. errno=%s. soketid =%d\n",
                 static_cast<int>(n), s.IfName.c_str(), std::strerror(errno), sock);
        return -1;
    }
    return 0;
}

// The monotonic clock does not jump when the system time is set, so pauses and the provisional
// wait keep their length.
struct timespec monoNow() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

// Takes `sem`, waiting at most until the monotonic time `until`; 0, or -1
// with errno (ETIMEDOUT, EINTR).
int waitUntil(sem_t* sem, const struct timespec& until) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
    return sem_clockwait(sem, CLOCK_MONOTONIC, &until);
#else
    // Without sem_clockwait (musl, the portable build): the deadline on the
    // wall clock. musl turns it back into a relative wait at once, so a clock
    // step during the wait does not lengthen it.
    struct timespec now = monoNow();
    long long left = (static_cast<long long>(until.tv_sec) - now.tv_sec) * 1000000000LL + (until.tv_nsec - now.tv_nsec);
    if (left <= 0) return sem_trywait(sem) == 0 ? 0 : (errno = ETIMEDOUT, -1);
    struct timespec wall {};
    clock_gettime(CLOCK_REALTIME, &wall);
    long long ns = wall.tv_nsec + left % 1000000000LL;
    wall.tv_sec += static_cast<time_t>(left / 1000000000LL + ns / 1000000000LL);
    wall.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return sem_timedwait(sem, &wall);
#endif
}

// A pause of `seconds`, watching the two semaphores that end the phase every
// half second. True when one of them was taken (the thread should end).
bool pauseWatching(int seconds, sem_t* done, const char* doneMsg, sem_t* timeout, const char* timeoutMsg) {
    for (int i = 0; i < seconds * 2; ++i) {
        struct timespec until = monoNow();
        until.tv_nsec += static_cast<long>(kSemPollMs) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        int rc;
        while ((rc = waitUntil(done, until)) != 0 && errno == EINTR) {
        }
        if (rc == 0) {
            LogWrite(LOG_LVL_INFO, "%s", doneMsg);
            return true;
        }
        if (sem_trywait(timeout) == 0) {
            LogWrite(LOG_LVL_INFO, "%s", timeoutMsg);
            return true;
        }
    }
    return false;
}

// Body of the broadcast sender. It makes up to five rounds, sending one request per interface that
// has an address, and pauses after each round while replies come in. It ends early when the
// receiver posts, otherwise it tells the receiver that the rounds are over.
void* SendMsgThread(void* arg) {
    RunState& rs = *static_cast<RunState*>(arg);
    SenderState s;
    // The logged number counts the rounds still to come: 4 in the first round, 0 in the last.
    for (int k = 1; k <= 5; ++k) {
        const int pause = kBroadcastPauses[k - 1];
        LogWrite(LOG_LVL_INFO, "execute_looptime  = %d\n", 5 - k);
        for (const NAMEDESC& nic : rs.nics) {
            // Interfaces are represented here by their first address alone; the others come into
            // play in the unicast phase.
            if (nic.ipAddr[0].empty()) continue;
            s.IfName = nic.devName.substr(0, kDevNameMax);
            s.IfAddr = nic.ipAddr[0].substr(0, kIpTextMax);
            LogWrite(LOG_LVL_DEBUG, "ucNetDevName = %s, excTimeOut = %d \n", s.IfName.c_str(), pause);
            if (create_dhcpSocket(s) != 0) {
                LogWrite(LOG_LVL_TRACE, "BootIP: info: create_dhcpSocket() failed.\n");
                // One interface that cannot be opened does not stop the round, and it is tried
                // again in the next one.
                continue;
            }
            // Rebuilt for each send, because the message carries the MAC and address that
            // create_dhcpSocket has just set for this interface.
            buildDhcpHeaderDhcpDiscover(kModeDiscover, s.ClientHwAddr, s.IfAddr.c_str(), rs.gcShortUUID,
                                        s.DhcpMsgSend);
            if (sendMessage(s, s.dhcpSocket, kBroadcastAddr, kDhcpServerPort) == 0) {
                LogWrite(LOG_LVL_INFO, "sendMessage success. ucNetDevName = %s\n", s.IfName.c_str());
                ::shutdown(s.dhcpSocket, SHUT_RDWR);
            }
            close_dhcpSocket(s);
        }
        if (pauseWatching(pause, &rs.sem_GetServerIP, "signal sem_GetServerIP was posted, end sendMsgThread.\n",
                          &rs.sem_WaitTimeout, "signal sem_WaitTimeout was posted, end sendMsgThread.\n"))
            return nullptr;
    }
    // Reached after the last pause, so replies to the final request had that time to arrive. The
    // receiver takes this post and leaves its loop.
    sem_post(&rs.sem_GetServerIP);
    LogWrite(LOG_LVL_INFO, "After the whole time loop,the sendMsgThread end.\n");
    return nullptr;
}

// The broadcast receiver's socket on port 68. Opened before the first request
// leaves, so that an answer arriving at once is not lost.
int openRecvSocket() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogWrite(LOG_LVL_WARNING, "recvMessage():receive socket create failed! err=%s.\n", std::strerror(errno));
        return -1;
    }
    if (!setInt(fd, SOL_SOCKET, SO_REUSEADDR, 1)) {
        LogWrite(LOG_LVL_WARNING, "recvMessage():set socket REUSEADDR failed.\n");
        close_socket(&fd);
        return -1;
    }
    if (!setInt(fd, SOL_SOCKET, SO_BROADCAST, 1)) {
        LogWrite(LOG_LVL_WARNING, "recvMessage():set socket BROADCAST failed.\n");
        close_socket(&fd);
        return -1;
    }
    // Bound to the wildcard address so that broadcast replies are delivered too, whichever
    // interface they arrive on.
    if (!bindTo(fd, std::string(), kDhcpClientPort)) {
        LogWrite(LOG_LVL_WARNING, "recvMessage():recv socket bind failed! err=%s.\n", std::strerror(errno));
        close_socket(&fd);
        return -1;
    }
    // The timeout brings the receive call back on a silent network, so the loop can look at the
    // semaphores and the provisional deadline.
    if (!setRecvTimeout(fd, kRecvTimeoutSec)) {
        LogWrite(LOG_LVL_WARNING, "recvMessage():set socket TimeOut failed.\n");
        close_socket(&fd);
        return -1;
    }
    // The origin check applied to replies depends on this information, so a socket without it is
    // not used.
    if (!enableOriginInfo(fd)) {
        LogWrite(LOG_LVL_WARNING, "recvMessage():set socket PKTINFO failed.\n");
        close_socket(&fd);
        return -1;
    }
    return fd;
}

// Keeps at most the first nine bytes, so a longer vendor class still matches by its start:
// "PXEClient:Arch:00000" yields "PXEClient". `len` must not be negative.
std::string stateWord(const std::uint8_t* value, int len) {
    return std::string(reinterpret_cast<const char*>(value), static_cast<std::size_t>(std::min(len, 9)));
}

bool isWord(const std::string& word, const char* expected) {
    // The size test turns away shorter values such as "PXE"; the comparison ignores case.
    return word.size() == 9 && strncasecmp(word.c_str(), expected, 9) == 0;
}

// True when the reply came from where a server of the phase answers;
// otherwise it is logged and passed over.
bool fromServer(const ReplyOrigin& origin, std::uint16_t serverPort, const TrustedSegment& trust) {
    const OriginVerdict v = judgeOrigin(origin, serverPort, trust);
    if (v == OriginVerdict::Accepted) return true;
    LogWrite(LOG_LVL_WARNING, "Reply from %s:%u (interface %d) ignored: %s.\n", dotted(origin.srcAddr).c_str(),
             static_cast<unsigned>(origin.srcPort), origin.ifIndex, verdictText(v));
    return false;
}

// Records a server and its ports together. `len` must lie between 1 and 34, which callers ensure
// by checking for a positive GetOption result. The list is cleared first: a 10-byte list replacing
// a full one leaves bytes 10 to 33 zero instead of mixing two servers' ports.
void takePortList(std::uint32_t server, const std::uint8_t* ports, int len) {
    g_SerIPAddr = server;
    g_Portlist.fill(0);
    std::memcpy(g_Portlist.data(), ports, static_cast<std::size_t>(len));
}

// Receives on the calling thread until the phase is decided. Returns 100 when a port list is
// stored, 101 when a PXE server was named and must be asked by unicast, 102 when there are at most
// candidates to ask, and -101 when the retry list could not be built. `sock` is closed and set to
// -1 on return.
int recvMessage(RunState& rs, int& sock) {
    int result = 102;
    // Zero until a provisional answer arrives, then kWaitProvisional. While it is zero
    // checkTimeOut does not look at tBegin.
    int wait = 0;
    struct timespec tBegin {};
    DhcpMessage tDhcpMsgRecv;

    for (;;) {
        // The parser is given the whole option area whatever the length received. Clearing first
        // keeps options of an earlier, longer reply from being read as part of a shorter one.
        tDhcpMsgRecv.fill(0);
        if (checkTimeOut(tBegin, wait)) {
            sem_post(&rs.sem_WaitTimeout);
            break;
        }
        ::usleep(kRecvPauseUs);
        ReplyOrigin origin;
        ssize_t n = receiveReply(sock, tDhcpMsgRecv.data(), tDhcpMsgRecv.size(), origin);
        // Looked at before the reply is examined, so the end of the sender's rounds ends this loop
        // even if a datagram has just come in. A provisional result is still returned, since
        // `result` already holds 100.
        if (sem_trywait(&rs.sem_GetServerIP) == 0) {
            LogWrite(LOG_LVL_INFO, "signal sem_GetServerIP was posted,recvfrom() end.\n");
            break;
        }
        if (n <= 0) continue;
        if (!fromServer(origin, kDhcpServerPort, rs.trust)) continue;
        LogWrite(LOG_LVL_INFO, "recvfrom server sucess,the length is %d.\n", static_cast<int>(n));

        // The server echoes the client hardware address of the request, which ties the reply to
        // one of our interfaces.
        const std::uint8_t* ch = tDhcpMsgRecv.data() + kChaddrOffset;
        LogWrite(LOG_LVL_TRACE, "tDhcpMsgRecv.ClientHWAddress=%02X-%02X-%02X-%02X-%02X-%02X.\n", ch[0], ch[1], ch[2],
                 ch[3], ch[4], ch[5]);
        char mac[kMacTextLen + 1];
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", ch[0], ch[1], ch[2], ch[3], ch[4], ch[5]);
        NAMEDESC* nic = nullptr;
        for (NAMEDESC& d : rs.nics) {
            LogWrite(LOG_LVL_TRACE, "tDhcpMsgRecv.ClientHWAddress=%s --- client mac=%s.\n", mac, d.macAddr.c_str());
            // The case of the listed address does not matter, but its separators must be colons to
            // match the text built above.
            if (strcasecmp(mac, d.macAddr.c_str()) == 0) {
                nic = &d;
                break;
            }
        }
        if (!nic) {
            LogWrite(LOG_LVL_TRACE, "none of the NICs' MAC address compared.\n");
            continue;
        }

        const Offer offer = analyzeOption_67(tDhcpMsgRecv, rs.opts);
        const std::string serverText = dotted(offer.server);
        switch (offer.action) {
        case OfferAction::Ignore:
            // Inside the switch, continue goes on to the next reply, while break leads to the
            // candidate list below it.
            continue;
        case OfferAction::Candidate:
            break;
        case OfferAction::Pxe:
            // A provisional port list is already held, so the phase is not given up for a server
            // that would first have to be asked.
            if (result == 100) continue;
            // Each post here is followed by a return. Going round the loop again would let the
            // sem_trywait above take back the post meant for the sender.
            sem_post(&rs.sem_GetServerIP);
            LogWrite(LOG_LVL_INFO, "post signal sem_GetServerIP,successfully get Server IP Info.\n");
            LogWrite(LOG_LVL_INFO, "try to resend package to PXE Server (Port 4011) to get port Info.\n");
            close_socket(&sock);
            return SetMacListForRetry(rs.nics, serverText.c_str()) == 0 ? 101 : -101;
        case OfferAction::Final:
            // Zero means that option 128 is absent, a negative length that it exceeds 34 bytes.
            // Both are passed over and reception goes on.
            if (offer.portLen <= 0) {
                LogWrite(LOG_LVL_INFO, "recvMessage(): Failed to get Dhcp Option 128.\n");
                continue;
            }
            takePortList(offer.server, offer.ports.data(), offer.portLen);
            sem_post(&rs.sem_GetServerIP);
            LogWrite(LOG_LVL_INFO, "post signal sem_GetServerIP,successfully get Server IP and Port Info.\n");
            close_socket(&sock);
            g_GetInfoSuccessFlag = kInfoSuccess;
            return 100;
        case OfferAction::Provisional:
            // The first provisional answer stands and later ones do not restart the wait. A final
            // answer arriving within the wait still replaces it.
            if (wait == kWaitProvisional) continue;
            if (offer.portLen <= 0) {
                LogWrite(LOG_LVL_INFO, "recvMessage(): Failed to get Dhcp Option 128.\n");
                continue;
            }
            takePortList(offer.server, offer.ports.data(), offer.portLen);
            wait = kWaitProvisional;
            tBegin = monoNow();
            g_GetInfoSuccessFlag = kInfoSuccess;
            result = 100;
            LogWrite(LOG_LVL_INFO, " Firstly received %s, Begin wait for 10s.\n", offer.word.c_str());
            continue;
        }
        // Remembered on the interface that the reply was meant for, so the unicast phase asks this
        // server from there. Duplicates are dropped in storeServIPList.
        int st = storeServIPList(nic, serverText.c_str());
        LogWrite(LOG_LVL_TRACE, "storeServIPList return=%d.\n", st);
    }
    close_socket(&sock);
    return result;
}

// Opens one socket per address on interfaces that have candidate servers. Returns 0 if at least
// one could be opened; with no candidates at all it returns -1 and the run ends.
int create_dhcpSocket4011(RunState& rs) {
    int total = 0;
    for (NAMEDESC& nic : rs.nics) {
        if (nic.servList.empty()) continue;
        const char* dev = nic.devName.c_str();
        int count = 0;
        for (std::size_t i = 0; i < nic.ipCount && i < kMaxIpPerNic && !nic.ipAddr[i].empty(); ++i) {
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                LogWrite(LOG_LVL_WARNING, "create_dhcpSocket4011():create new socket = -1 <dhcpSocket> failed. dev=%s.\n",
                         dev);
                continue;
            }
            if (fd == 0) {
                LogWrite(LOG_LVL_WARNING, "create_dhcpSocket4011():create new socket <dhcpSocket> failed. dev=%s.\n", dev);
                close_socket(&fd);
                continue;
            }
            if (!setInt(fd, SOL_SOCKET, SO_BROADCAST, 1)) {
                LogWrite(LOG_LVL_WARNING, "create_dhcpSocket4011():set -SO_BROADCAST <dhcpSocket> failed. dev=%s.\n", dev);
                close_socket(&fd);
                continue;
            }
            // Port 0 gives each socket its own port, so replies return to the socket that sent the
            // request.
            if (!bindTo(fd, nic.ipAddr[i], 0)) {
                LogWrite(LOG_LVL_WARNING, "create_dhcpSocket4011(): bind() failed.errno=%s dev=%s.\n",
                         std::strerror(errno), dev);
                close_socket(&fd);
                continue;
            }
            if (!setRecvTimeout(fd, kRecvTimeoutSec)) {
                LogWrite(LOG_LVL_WARNING, "create_dhcpSocket4011(): set -TimeOut dev=%s.\n", dev);
                close_socket(&fd);
                continue;
            }
            if (!enableOriginInfo(fd)) {
                LogWrite(LOG_LVL_WARNING, "create_dhcpSocket4011(): set -PKTINFO dev=%s.\n", dev);
                close_socket(&fd);
                continue;
            }
            // Stored under the index of its address, because the sender pairs sockFd[i] with
            // ipAddr[i].
            nic.sockFd[i] = fd;
            ++count;
        }
        // A count, not an upper index: if address 0 fails and address 1 works, it is 1 while the
        // socket sits in slot 1. Users therefore walk all slots and skip negative ones.
        nic.sockCount = static_cast<std::uint8_t>(count);
        total += count;
    }
    LogWrite(LOG_LVL_INFO, "create_dhcpSocket4011():the number of socket that been created is:%d.\n", total);
    return total > 0 ? 0 : -1;
}

// Body of the unicast sender. In up to three rounds it sends from each open socket to each
// candidate of that interface. The sockets stay open, as the receiver reads from the same ones.
void* SendMsgThread4011(void* arg) {
    RunState& rs = *static_cast<RunState*>(arg);
    SenderState s;
    for (int k = 1; k <= 3; ++k) {
        const int pause = kUnicastPauses[k - 1];
        LogWrite(LOG_LVL_INFO, "SendMsgThread4011():execute_looptime  = %d\n", 4 - k);
        for (const NAMEDESC& nic : rs.nics) {
            if (nic.sockCount == 0) continue;
            s.IfName = nic.devName.substr(0, kDevNameMax);
            LogWrite(LOG_LVL_DEBUG, "ucNetDevName = %s, excTimeOut = %d \n", s.IfName.c_str(), pause);
            for (std::size_t i = 0; i < kMaxIpPerNic; ++i) {
                const int fd = nic.sockFd[i];
                if (fd < 0) continue;
                if (!hardwareAddress(fd, s.IfName, s.ClientHwAddr)) {
                    LogWrite(LOG_LVL_WARNING, "SendMsgThread4011():get hardware address failed dev=%s.\n",
                             s.IfName.c_str());
                    continue;
                }
                s.IfAddr = nic.ipAddr[i].substr(0, kIpTextMax);
                // Built once per local address and sent unchanged to the candidates, since nothing
                // in it depends on the server.
                buildDhcpHeaderDhcpDiscover(kModeUnicast, s.ClientHwAddr, s.IfAddr.c_str(), rs.gcShortUUID,
                                            s.DhcpMsgSend);
                for (const ServIPEntry& cand : nic.servList) {
                    if (sendMessage(s, fd, cand.ipAddr, kPxeServerPort) == 0)
                        LogWrite(LOG_LVL_TRACE, "sendMessage4011 success. ucNetDevName = %s\n", s.IfName.c_str());
                }
            }
        }
        if (pauseWatching(pause, &rs.sem_GetServerIP4011,
                          "signal sem_GetServerIP4011 was posted, end sendMsgThread.\n", &rs.sem_WaitTimeout4011,
                          "signal sem_WaitTimeout4011 was posted, end sendMsgThread.\n"))
            return nullptr;
    }
    // Tells recvMessage4011 that no more requests follow; without it that loop would not end when
    // no server answers.
    sem_post(&rs.sem_GetServerIP4011);
    LogWrite(LOG_LVL_INFO, "After the whole time loop,the sendMsgThread4011 end.\n");
    return nullptr;
}

// Polls the sockets in turn until a final answer, the end of the provisional wait or the end of
// the sender. The return value is 0 in all three cases; the outcome is in the globals.
int recvMessage4011(RunState& rs) {
    int wait = 0;
    struct timespec tBegin {};
    DhcpMessage tDhcpMsgRecv;
    for (;;) {
        if (checkTimeOut(tBegin, wait)) {
            sem_post(&rs.sem_WaitTimeout4011);
            return 0;
        }
        ::usleep(kRecvPauseUs);
        for (NAMEDESC& nic : rs.nics) {
            if (nic.sockCount == 0) continue;
            for (std::size_t i = 0; i < kMaxIpPerNic; ++i) {
                // Repeated for each slot because a receive can block for its timeout, and a pass
                // over many sockets could otherwise run well past the deadline.
                if (checkTimeOut(tBegin, wait)) {
                    sem_post(&rs.sem_WaitTimeout4011);
                    return 0;
                }
                const int fd = nic.sockFd[i];
                if (fd < 0) continue;
                // One receive per candidate, as each of them may have answered on this socket.
                for (std::size_t c = 0; c < nic.servList.size(); ++c) {
                    tDhcpMsgRecv.fill(0);
                    ReplyOrigin origin;
                    ssize_t n = receiveReply(fd, tDhcpMsgRecv.data(), tDhcpMsgRecv.size(), origin);
                    if (sem_trywait(&rs.sem_GetServerIP4011) == 0) {
                        LogWrite(LOG_LVL_INFO, "signal sem_GetServerIP4011 was posted,recvfrom() end.\n");
                        return 0;
                    }
                    if (n <= 0) continue;
                    if (!fromServer(origin, kPxeServerPort, rs.trust)) continue;
                    LogWrite(LOG_LVL_INFO, "recvMessage4011():recvfrom server sucess,the length is %d.\n",
                             static_cast<int>(n));
                    int r = analyzeOption_4011(tDhcpMsgRecv, &wait, rs.opts);
                    if (r == 0) {
                        sem_post(&rs.sem_GetServerIP4011);
                        return 0;
                    }
                    // analyzeOption_4011 has already set `wait`; the start time must be taken
                    // before the next checkTimeOut, which would otherwise measure from zero.
                    if (r == kWaitProvisional) tBegin = monoNow();
                }
            }
        }
    }
}

// Starts a thread with default attributes; 0 or the error code.
int startThread(pthread_t* t, void* (*body)(void*), RunState& rs) {
    // The thread keeps a pointer to `rs`, so the caller must join it before `rs` is destroyed.
    return pthread_create(t, nullptr, body, &rs);
}

}  // namespace

// getBootIP does not call this itself. Before a repeated run it has to be called, or an earlier
// success would still count.
void resetResults() {
    g_SerIPAddr = 0;
    g_Portlist.fill(0);
    g_GetInfoSuccessFlag = 0;
}

// Returns 1 once the provisional wait that started at `begin` has run out, and 0 for any flag
// other than kWaitProvisional.
int checkTimeOut(const struct timespec& begin, int flag) {
    if (flag != kWaitProvisional) return 0;
    struct timespec now = monoNow();
    // The nanosecond difference may be negative and is balanced by the seconds: from 5.9 s to 6.1
    // s is 1000000000 - 800000000 = 200000000 ns. The 64-bit type keeps the product from
    // overflowing where long has 32 bits.
    long long elapsedNs = (static_cast<long long>(now.tv_sec) - begin.tv_sec) * 1000000000LL +
                          (now.tv_nsec - begin.tv_nsec);
    if (elapsedNs < static_cast<long long>(kProvisionalWaitSec) * 1000000000LL) return 0;
    LogWrite(LOG_LVL_TRACE, "tBeginTime = %d  -- %d.\n", static_cast<int>(begin.tv_sec),
             static_cast<int>(begin.tv_nsec / 1000));
    LogWrite(LOG_LVL_TRACE, "Timeout exit time = %d  -- %d.\n", static_cast<int>(now.tv_sec),
             static_cast<int>(now.tv_nsec / 1000));
    return 1;
}

// Returns 0 when the address was added, 1 when it was already listed, -1 for a null argument and
// -101 when memory runs out. Servers answer several rounds, and without the duplicate test each
// would be asked repeatedly.
int storeServIPList(NAMEDESC* nic, const char* address) {
    if (!nic || !address) return -1;
    std::string addr(address, strnlen(address, kServerTextMax));
    for (const ServIPEntry& e : nic->servList) {
        if (e.ipAddr == addr) return 1;
    }
    try {
        nic->servList.push_back(ServIPEntry{addr});
    } catch (const std::bad_alloc&) {
        return -101;
    }
    return 0;
}

// Replaces the candidates of all interfaces with the one named server, not just those of the
// interface that got the reply, so it is asked over each usable path. Returns -1 on a null address
// or lack of memory.
int SetMacListForRetry(NicList& list, const char* address) {
    if (!address) return -1;
    try {
        for (NAMEDESC& nic : list) {
            nic.servList.clear();
            nic.servList.push_back(ServIPEntry{std::string(address, strnlen(address, kServerTextMax))});
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

// Classifies a broadcast reply. It must be an offer with a 4-byte server identifier; otherwise the
// action keeps its initial value. The vendor class then chooses between PXE, final and
// provisional, and any other or absent word leaves a plain candidate.
Offer analyzeOption_67(const DhcpMessage& reply, OptionTable& opts) {
    Offer offer;
    opts.ResolveOptionData(reply.data() + kOptionAreaOffset, kOptionAreaLen);
    // An option's length is a single byte, at most 255, so a value fits and GetOption cannot
    // return a negative length for this buffer.
    std::uint8_t value[256];
    int r = opts.GetOption(kOptMsgType, value, sizeof value);
    if (r <= 0) {
        LogWrite(LOG_LVL_INFO, "recvMessage(): Failed to get Dhcp Option 53. return=%d\n", r);
        return offer;
    }
    if (r != 1 || value[0] != kMsgOffer) return offer;

    r = opts.GetOption(kOptServerId, value, sizeof value);
    if (r <= 0) {
        LogWrite(LOG_LVL_INFO, "recvMessage(): Failed to get Dhcp Option 54. return=%d\n", r);
        return offer;
    }
    if (r != 4) return offer;
    std::memcpy(&offer.server, value, 4);
    LogWrite(LOG_LVL_INFO, "Get option 54 sucess. IPAddr = %s.\n", dotted(offer.server).c_str());

    // Set before the vendor class is read, so a server that sends none is still kept for the
    // unicast phase.
    offer.action = OfferAction::Candidate;
    r = opts.GetOption(kOptVendorClass, value, sizeof value);
    if (r <= 0) {
        LogWrite(LOG_LVL_INFO, "recvMessage(): Failed to get Dhcp Option 60. return = %d.\n", r);
        return offer;
    }
    offer.word = stateWord(value, r);
    if (isWord(offer.word, "PXEClient")) {
        offer.action = OfferAction::Pxe;
    } else if (isWord(offer.word, "ManageObj") || isWord(offer.word, "NewGroObj")) {
        offer.action = OfferAction::Final;
    } else if (isWord(offer.word, "NoRegiObj") || isWord(offer.word, "GetStaFai")) {
        offer.action = OfferAction::Provisional;
    }
    // The length is passed on unchecked, zero or negative included; recvMessage decides what to do
    // with it.
    if (offer.action == OfferAction::Final || offer.action == OfferAction::Provisional)
        offer.portLen = opts.GetOption(kOptPortList, offer.ports.data(), offer.ports.size());
    return offer;
}

// Evaluates a unicast reply, where message type, server identifier, vendor class and port list are
// all required. Returns 0 for a final answer, kWaitProvisional for the first provisional one and
// -1 for anything to be passed over. The result globals are set here, not by the caller.
int analyzeOption_4011(const DhcpMessage& reply, int* wait, OptionTable& opts) {
    const std::uint8_t* area = reply.data() + kOptionAreaOffset;
    LogWrite(LOG_LVL_DEBUG, "option 1: %d 2:%d 3:%d.\n", area[0], area[1], area[2]);
    opts.ResolveOptionData(area, kOptionAreaLen);
    std::uint8_t value[256];

    int r = opts.GetOption(kOptMsgType, value, sizeof value);
    if (r <= 0) {
        LogWrite(LOG_LVL_INFO, "recvMessage4011(): Failed to get Dhcp Option 53.\n");
        return -1;
    }
    if (r != 1 || value[0] != kMsgIdentification) return -1;
    LogWrite(LOG_LVL_TRACE, "tDhcpMsgRecv.dhcpMessageType=%d, Identification Tag=%d.\n", kOptMsgType, value[0]);

    r = opts.GetOption(kOptServerId, value, sizeof value);
    if (r <= 0) {
        LogWrite(LOG_LVL_INFO, "recvMessage4011(): Failed to get Dhcp Option 54.\n");
        return -1;
    }
    if (r != 4) return -1;
    std::uint32_t server = 0;
    std::memcpy(&server, value, 4);
    LogWrite(LOG_LVL_INFO, "recvMessage4011():recvMessage success. IPAddr = %s.\n", dotted(server).c_str());

    r = opts.GetOption(kOptVendorClass, value, sizeof value);
    if (r <= 0) {
        LogWrite(LOG_LVL_INFO, "recvMessage4011(): Failed to get Dhcp Option 60.\n");
        return -1;
    }
    const std::string word = stateWord(value, r);

    std::uint8_t ports[kPortListLen];
    int pl = opts.GetOption(kOptPortList, ports, sizeof ports);
    if (pl <= 0) {
        LogWrite(LOG_LVL_INFO, "recvMessage4011(): Failed to get Dhcp Option 128.\n");
        return -1;
    }
    // The low byte comes first: bytes 0x39 0x30 give 0x3039, which is 12345. A one-byte list has
    // no high byte to read.
    LogWrite(LOG_LVL_DEBUG, "recvMessage sucess. port.RemoteUpdateUnicast = <%d>\n", ports[0] | (pl > 1 ? ports[1] << 8 : 0));

    if (isWord(word, "ManageObj") || isWord(word, "NewGroObj")) {
        takePortList(server, ports, pl);
        LogWrite(LOG_LVL_INFO, "post signal sem_GetServerIP4011,successfully get Server IP and Port Info.\n");
        g_GetInfoSuccessFlag = kInfoSuccess;
        return 0;
    }
    // Accepted only while no provisional answer is held. A second one returns -1, so the caller
    // does not restart its clock.
    if ((isWord(word, "NoRegiObj") || isWord(word, "GetStaFai")) && wait && *wait == 0) {
        takePortList(server, ports, pl);
        *wait = kWaitProvisional;
        LogWrite(LOG_LVL_INFO, "recvMessage4011():Firstly received %s, Begin wait for 10s.\n", word.c_str());
        g_GetInfoSuccessFlag = kInfoSuccess;
        return kWaitProvisional;
    }
    return -1;
}

int getBootIP(int* deviceCount) {
    g_i_NetDeviceCnt = deviceCount ? *deviceCount : 0;
    RunState rs;

    int calls = 0;
    for (calls = 1; calls <= g_RetryTimesForBootIP + 1; ++calls) {
        GetDeviceInfo(rs.nics);
        if (!rs.nics.empty()) break;
        if (calls <= g_RetryTimesForBootIP) ::sleep(g_RetryInterval);
    }
    if (rs.nics.empty()) {
        LogWrite(LOG_LVL_WARNING, "GetDeviceInfo failed.\n");
        return -1;
    }
    LogWrite(LOG_LVL_INFO, "GetDeviceInfo success, ExecutedTimes = %d.\n", calls);
    rs.trust = trustedSegmentFor(rs.nics);

    std::string gcUUID;
    int ur = QpGetUUIDInfo(gcUUID);
    if (ur == 0) {
        LogWrite(LOG_LVL_INFO, "Get Client UUID Success,UUID = %s.\n", gcUUID.c_str());
    } else {
        LogWrite(LOG_LVL_INFO, "Get Client UUID failed,iRet = %d\n", ur);
        gcUUID = "000000000000000000000000000000000000";
    }
    // Left all zero when the text is no UUID.
    std::memset(rs.gcShortUUID, 0, sizeof rs.gcShortUUID);
    ParseUUIDText(gcUUID, rs.gcShortUUID);

    // The receiving socket is bound before the sender starts, so an answer
    // to the very first request already has somewhere to arrive.
    int recvSock = openRecvSocket();
    if (recvSock < 0) {
        LogWrite(LOG_LVL_WARNING, "Recv message from Server failed(%d).\n", -1);
        return -1;
    }
    pthread_t sendMsgThread;
    int err = startThread(&sendMsgThread, SendMsgThread, rs);
    if (err != 0) {
        LogWrite(LOG_LVL_WARNING, "pthread_create(SendMsgThread) error code = %d\n", err);
        close_socket(&recvSock);
        return -1;
    }
    int recv = recvMessage(rs, recvSock);
    close_socket(&recvSock);
    if (recv < 0) {
        LogWrite(LOG_LVL_WARNING, "Recv message from Server failed(%d).\n", recv);
        sem_post(&rs.sem_GetServerIP);
    }
    pthread_join(sendMsgThread, nullptr);
    if (recv < 0) return -1;

    if (recv == 101 || recv == 102) {
        LogWrite(LOG_LVL_INFO, "Retry send package to Port 4011.int_Status=%d \n", recv);
        if (create_dhcpSocket4011(rs) != 0) {
            LogWrite(LOG_LVL_WARNING, "create_dhcpSocket4011: haven't created usable Socket.\n");
            return -1;
        }
        pthread_t sendMsgThread4011;
        err = startThread(&sendMsgThread4011, SendMsgThread4011, rs);
        if (err != 0) {
            LogWrite(LOG_LVL_WARNING, "pthread_create(SendMsgThread4011) error code = %d\n", err);
            return -1;
        }
        recvMessage4011(rs);
        pthread_join(sendMsgThread4011, nullptr);
    }
    return g_GetInfoSuccessFlag == kInfoSuccess ? 0 : -1;
}

}  // namespace lanthorn
