#include "reelwright/draft/effects.hpp"

#include <array>

namespace corvane::reelwright::draft {
namespace {

constexpr std::array<SceneEffect, 36> kSceneEffects{{
    {"starry sky"},     {"meteor shower"}, {"fireworks"}, {"snowflakes"},
    {"snow"},           {"rain"},          {"bubbles"},   {"hearts"},
    {"falling petals"}, {"sparkles"},      {"glitter"},   {"light leak"},
    {"lens flare"},     {"film grain"},    {"old film"},  {"vhs"},
    {"glitch"},         {"shake"},         {"zoom blur"}, {"flash"},
    {"fade to black"},  {"vignette"},      {"sunlight"},  {"rainbow"},
    {"confetti"},       {"butterflies"},   {"fog"},       {"smoke"},
    {"fire"},           {"lightning"},     {"neon"},      {"black and white"},
    {"retro"},          {"dreamy"},        {"blur"},      {"starlight"},
}};

}  // namespace

std::span<const SceneEffect> scene_effects() { return kSceneEffects; }

const SceneEffect* find_scene_effect(std::string_view request) {
  for (const SceneEffect& effect : kSceneEffects) {
    if (effect.name.find(request) != std::string_view::npos) return &effect;
  }
  return nullptr;
}

}  // namespace corvane::reelwright::draft
