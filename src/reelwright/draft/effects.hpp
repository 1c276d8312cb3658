#pragma once
// The scene effects a draft can carry, in their fixed order. Requests name them by
// any part of their name, so the order decides which one a short request takes.

#include <span>
#include <string_view>

namespace corvane::reelwright::draft {

struct SceneEffect {
  std::string_view name;
};

std::span<const SceneEffect> scene_effects();

// The first effect, in order, whose name contains `request` (case-sensitive); null
// when none does.
const SceneEffect* find_scene_effect(std::string_view request);

}  // namespace corvane::reelwright::draft
