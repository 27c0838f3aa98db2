package qeld.testing;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Who listens on a fixed TCP port, for the failure messages of tests whose
 * engine binds its fixed message port: a start that fails because another
 * process holds the port then says so. Reads the kernel's socket tables and
 * the processes' descriptor links under /proc.
 */
public final class PortHolders {
  private PortHolders() {}

  /**
   * "" when nothing listens on `port`; else one sentence naming each holder,
   * such as "port 42000 is taken: another process, pid 812 (java)."; this JVM
   * is named as itself.
   */
  public static String takenNote(int port) {
    Map<String, String> holders = new LinkedHashMap<>();
    for (String table : new String[] {"/proc/net/tcp", "/proc/net/tcp6"}) {
      for (String inode : listeningInodes(table, port)) holders.put(inode, null);
    }
    if (holders.isEmpty()) return "";
    long self = ProcessHandle.current().pid();
    try (DirectoryStream<Path> processes = Files.newDirectoryStream(Paths.get("/proc"), "[0-9]*")) {
      for (Path process : processes) {
        try (DirectoryStream<Path> fds = Files.newDirectoryStream(process.resolve("fd"))) {
          for (Path fd : fds) {
            String target;
            try {
              target = Files.readSymbolicLink(fd).toString();
            } catch (IOException | UnsupportedOperationException e) {
              continue;
            }
            if (!target.startsWith("socket:[")) continue;
            String inode = target.substring(8, target.length() - 1);
            if (holders.containsKey(inode) && holders.get(inode) == null) {
              long pid = Long.parseLong(process.getFileName().toString());
              holders.put(inode, pid == self ? "this test process (pid " + pid + ")"
                                             : "another process, pid " + pid + " (" + commandName(process) + ")");
            }
          }
        } catch (IOException | SecurityException e) {
          // A process that ended or whose descriptors this one may not read.
        }
      }
    } catch (IOException e) {
      // No process list: the holders stay unnamed.
    }
    StringBuilder note = new StringBuilder("port " + port + " is taken:");
    for (String holder : holders.values()) {
      note.append(' ').append(holder == null ? "a process this one cannot see" : holder).append(';');
    }
    note.setCharAt(note.length() - 1, '.');
    return note.toString();
  }

  private static List<String> listeningInodes(String table, int port) {
    List<String> inodes = new ArrayList<>();
    List<String> lines;
    try {
      lines = Files.readAllLines(Paths.get(table));
    } catch (IOException e) {
      return inodes;
    }
    for (int i = 1; i < lines.size(); ++i) {
      // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode"; 0A is LISTEN.
      String[] fields = lines.get(i).trim().split("\\s+");
      if (fields.length < 10 || !fields[3].equals("0A")) continue;
      String local = fields[1];
      int colon = local.lastIndexOf(':');
      if (colon >= 0 && Integer.parseInt(local.substring(colon + 1), 16) == port) inodes.add(fields[9]);
    }
    return inodes;
  }

  private static String commandName(Path process) {
    try {
      return new String(Files.readAllBytes(process.resolve("comm"))).trim();
    } catch (IOException e) {
      return "?";
    }
  }
}
