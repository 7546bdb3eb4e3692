/* Preloaded into Lanthorn by a test: the bind of the receiving socket
 * (any address, port 68) is held back for a while, as when the calling
 * thread is scheduled late. Every other bind goes through at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef DELAY_US
#define DELAY_US 300000
#endif

int bind(int fd, const struct sockaddr *sa, socklen_t len) {
    static int (*real_bind)(int, const struct sockaddr *, socklen_t);
    if (!real_bind) real_bind = (int (*)(int, const struct sockaddr *, socklen_t))dlsym(RTLD_NEXT, "bind");
    if (sa && sa->sa_family == AF_INET && len >= (socklen_t)sizeof(struct sockaddr_in)) {
        const struct sockaddr_in *in = (const struct sockaddr_in *)sa;
        if (ntohs(in->sin_port) == 68 && in->sin_addr.s_addr == htonl(INADDR_ANY)) usleep(DELAY_US);
    }
    return real_bind(fd, sa, len);
}
