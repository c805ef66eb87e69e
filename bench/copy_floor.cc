// The benchmark's floor: the durable file traffic of strip-user-ids without the scan. For each
// file named on the command line: copy it in the kernel to a new file beside it, with its
// permissions, flush that, rename it over the file's .bak and flush the folder; read the backup
// whole, write it back over the file and flush the file.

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

bool sync_folder(const std::string& path) {
  std::string folder = path.substr(0, path.rfind('/'));
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || fsync(fd) != 0) return fail("fsync", folder);
  close(fd);
  return true;
}

bool round_trip(const std::string& save) {
  std::string backup = save + ".bak", fresh = save + ".floor-new.bak";
  int in = open(save.c_str(), O_RDONLY);
  if (in < 0) return fail("open", save);
  struct stat status;
  fstat(in, &status);
  int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) return fail("open", fresh);
  while (copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) {
  }
  fchmod(out, status.st_mode & 07777);
  if (fsync(out) != 0) return fail("fsync", fresh);
  close(out);
  close(in);
  if (rename(fresh.c_str(), backup.c_str()) != 0) return fail("rename", fresh);
  if (!sync_folder(save)) return false;

  int back = open(backup.c_str(), O_RDONLY);
  fstat(back, &status);
  std::string content(static_cast<size_t>(status.st_size), '\0');
  for (size_t done = 0; done < content.size();) {
    ssize_t n = read(back, content.data() + done, content.size() - done);
    if (n <= 0) return fail("read", backup);
    done += static_cast<size_t>(n);
  }
  close(back);
  int again = open(save.c_str(), O_WRONLY);
  if (again < 0 || ftruncate(again, 0) != 0 || !write_all(again, content.data(), content.size()))
    return fail("write", save);
  if (fsync(again) != 0) return fail("fsync", save);
  close(again);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!round_trip(argv[i])) return 1;
  return 0;
}
