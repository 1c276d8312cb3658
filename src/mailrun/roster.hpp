#pragma once
// The members of one group chat: agent paths with display names, in order of first
// registration, and the agents that have finished and receive no more broadcasts.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane::mailrun {

struct Member {
  std::string path;
  std::string name;
};

class GroupRoster {
 public:
  // Stores the display name (the path itself when `name` is empty), replacing an
  // earlier one in place; answers the stored name.
  const std::string& register_member(const std::string& path, const std::string& name);

  // Also for paths that are not (yet) members: they stay out once registered.
  void mark_finished(const std::string& path);
  bool is_finished(const std::string& path) const { return finished_.count(path) != 0; }

  // Members not finished, in member order: a snapshot, so a broadcast keeps the
  // recipients it started with whatever happens while it waits.
  std::vector<Member> active() const;

  const std::vector<Member>& members() const { return members_; }
  const std::vector<std::string>& finished() const { return finished_order_; }

  // The registered name (also of a finished member), else the path itself.
  std::string display_name(const std::string& path) const;

  void clear();

 private:
  std::vector<Member> members_;
  std::unordered_map<std::string, std::size_t> index_;
  std::unordered_set<std::string> finished_;
  std::vector<std::string> finished_order_;
};

}  // namespace corvane::mailrun
