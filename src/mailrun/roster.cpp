#include "mailrun/roster.hpp"

namespace corvane::mailrun {

const std::string& GroupRoster::register_member(const std::string& path, const std::string& name) {
  const std::string& shown = name.empty() ? path : name;
  auto it = index_.find(path);
  if (it != index_.end()) {
    Member& member = members_[it->second];
    member.name = shown;
    return member.name;
  }
  index_.emplace(path, members_.size());
  members_.push_back(Member{path, shown});
  return members_.back().name;
}

void GroupRoster::mark_finished(const std::string& path) {
  if (finished_.insert(path).second) finished_order_.push_back(path);
}

std::vector<Member> GroupRoster::active() const {
  std::vector<Member> out;
  for (const auto& m : members_) {
    if (!is_finished(m.path)) out.push_back(m);
  }
  return out;
}

std::string GroupRoster::display_name(const std::string& path) const {
  auto it = index_.find(path);
  return it == index_.end() ? path : members_[it->second].name;
}

void GroupRoster::clear() {
  members_.clear();
  index_.clear();
  finished_.clear();
  finished_order_.clear();
}

}  // namespace corvane::mailrun
