/*
 * Finds the owners of a listening port by joining two kernel views on the socket inode: the TCP
 * tables give the inodes for the port, and the descriptor links of the processes tell who has them
 * open. PortTakenNote words the result for a failure message. The views are read one after the
 * other, so a process that exits in between leaves its socket without an owner.
 */
#include "tools/testkit/map/port_holders.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace testkit {

namespace {

// Inodes of the sockets listening on `port` in one of the kernel's tables
// ("  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when
// retrnsmt   uid  timeout inode").
void ListeningInodes(const char* table, uint16_t port, std::vector<unsigned long>* inodes) {
  // A table that cannot be opened, as when IPv6 is off, yields no lines and so adds nothing.
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
      continue;
    }
    // The port is the hexadecimal part after the last colon: "0100007F:1F90" is port 8080.
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: LISTEN
    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) inodes->push_back(inode);
  }
}

std::string CommandName(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<PortHolder> PortListeners(uint16_t port) {
  std::vector<unsigned long> inodes;
  ListeningInodes("/proc/net/tcp", port, &inodes);
  ListeningInodes("/proc/net/tcp6", port, &inodes);
  std::map<unsigned long, PortHolder> holders;
  // Keying by inode lists each socket once and orders the result by inode; the pid stays 0 until
  // an owner is found.
  for (unsigned long inode : inodes) holders[inode] = PortHolder();
  if (holders.empty()) return {};
  // The process that has each socket open: a descriptor linking to
  // "socket:[inode]".
  if (DIR* proc = opendir("/proc")) {
    while (dirent* process = readdir(proc)) {
      // Entries that are not processes, such as "self" or "net", convert to 0 and are skipped.
      const int pid = std::atoi(process->d_name);
      if (pid <= 0) continue;
      const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
      DIR* fds = opendir(fd_dir.c_str());
      // Another user's process may refuse this, or it may have just ended; its sockets then keep
      // pid 0.
      if (fds == nullptr) continue;
      while (dirent* fd = readdir(fds)) {
        char target[64];
        // readlink adds no terminator, so one byte is kept back for it.
        const ssize_t n = readlink((fd_dir + "/" + fd->d_name).c_str(), target, sizeof(target) - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) != 1) continue;
        auto found = holders.find(inode);
        // The first process found keeps the socket, so one shared after a fork is still reported
        // once.
        if (found != holders.end() && found->second.pid == 0) found->second = {pid, CommandName(pid)};
      }
      closedir(fds);
    }
    closedir(proc);
  }
  std::vector<PortHolder> out;
  for (const auto& entry : holders) out.push_back(entry.second);
  return out;
}

std::string PortTakenNote(uint16_t port) {
  const std::vector<PortHolder> holders = PortListeners(port);
  if (holders.empty()) return "";
  std::string note = "port " + std::to_string(port) + " is taken:";
  const int self = static_cast<int>(getpid());
  for (const PortHolder& h : holders) {
    if (h.pid == 0) {
      note += " a process this one cannot see";
    } else if (h.pid == self) {
      note += " this test process (pid " + std::to_string(h.pid) + ")";
    } else {
      note += " another process, pid " + std::to_string(h.pid) + " (" + h.name + ")";
    }
    note += ";";
  }
  // Every holder ends in a semicolon, and there is at least one here, so the last becomes the full
  // stop.
  note.back() = '.';
  return note;
}

}  // namespace testkit
