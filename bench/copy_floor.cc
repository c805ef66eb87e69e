// The benchmark's floor: the file traffic of strip-user-ids without the scan. For each file named
// on the command line: copy it to its .bak in the kernel, flush the copy to the disk, read the copy
// whole and write it back over the file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool fail(const std::string& what, const std::string& path) {
  std::perror((what + " " + path).c_str());
  return false;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool round_trip(const std::string& save) {
  std::string backup = save + ".bak";
  int in = open(save.c_str(), O_RDONLY);
  if (in < 0) return fail("open", save);
  int out = open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return fail("open", backup);
  while (copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) {
  }
  if (fsync(out) != 0) return fail("fsync", backup);
  close(out);
  close(in);

  int back = open(backup.c_str(), O_RDONLY);
  struct stat status;
  fstat(back, &status);
  std::string content(static_cast<size_t>(status.st_size), '\0');
  for (size_t done = 0; done < content.size();) {
    ssize_t n = read(back, content.data() + done, content.size() - done);
    if (n <= 0) return fail("read", backup);
    done += static_cast<size_t>(n);
  }
  close(back);
  int again = open(save.c_str(), O_WRONLY | O_TRUNC);
  if (again < 0 || !write_all(again, content.data(), content.size())) return fail("write", save);
  close(again);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!round_trip(argv[i])) return 1;
  return 0;
}
