#pragma once

#include <dirent.h>

#include <string>

namespace Brannic::App {

// An open directory stream (opendir), closed when the handle goes. get() is
// null when the folder could not be opened; errno then tells why.
class DirHandle {
 public:
  explicit DirHandle(const std::string& path) : m_dir(::opendir(path.c_str())) {}
  ~DirHandle() {
    if (m_dir != nullptr) ::closedir(m_dir);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return m_dir; }

 private:
  DIR* m_dir;
};

}  // namespace Brannic::App
