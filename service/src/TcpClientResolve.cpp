// Host name resolution for the connection: getaddrinfo (ResolveHost) and
// gethostbyname_r (ResolveHostByName), each retried once after a short pause.
#include "TcpClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

uint32_t CTcpClient::ResolveHost(const char* host)
{
    puts("use getipaddrbyname2 for dns reslove\r");
    if (host == nullptr) {
        puts("dns reslov error,host name null");
        return 0;
    }
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* result = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &result);
    if (rc != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rc = getaddrinfo(host, nullptr, &hints, &result);
    }
    if (rc != 0) {
        printf("retval=%d,dns reslov error for %s : %s\n", rc, host, gai_strerror(rc));
        return 0;
    }
    uint32_t address = 0;
    for (struct addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
            const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            address = sin->sin_addr.s_addr;
            char text[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &sin->sin_addr, text, sizeof(text));
            printf("use address: %s\n", text);
            break;
        }
    }
    freeaddrinfo(result);
    if (address == 0)
        printf("dns reslov error,not find reslov record\r\n");
    return address;
}

uint32_t CTcpClient::ResolveHostByName(const char* host)
{
    puts("use getipaddrbyname for dns reslove\r");
    if (host == nullptr) {
        puts("dns reslov error,host name null");
        return 0;
    }
    std::vector<char> work(8192);
    struct hostent entry;
    struct hostent* found = nullptr;
    int error = 0;
    int rc = gethostbyname_r(host, &entry, work.data(), work.size(), &found, &error);
    if ((rc != 0 || found == nullptr) && error == TRY_AGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rc = gethostbyname_r(host, &entry, work.data(), work.size(), &found, &error);
    }
    if (rc != 0 || found == nullptr) {
        printf("ret value=%d\r\ndns reslove error:%d\r\nerr msg:%s\r\n", rc, error, hstrerror(error));
        puts("\r\ndns reslove error,connect fails\r");
        return 0;
    }
    if (found->h_addrtype != AF_INET || found->h_length != 4 || found->h_addr_list[0] == nullptr) {
        printf("dns reslov error,not find reslov record\r\n");
        return 0;
    }
    uint32_t address = 0;
    std::memcpy(&address, found->h_addr_list[0], sizeof(address));
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    printf("use address: %s\n", text);
    return address;
}
