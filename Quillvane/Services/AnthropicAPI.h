#pragma once

// The parts of the Anthropic Messages API the rewrite and the key test use.
namespace AnthropicAPI {

inline constexpr const char *kMessagesPath = "/v1/messages";
// One model for the rewrite and the key test.
inline constexpr const char *kModel = "claude-haiku-4-5";
inline constexpr const char *kVersion = "2023-06-01";

} // namespace AnthropicAPI
