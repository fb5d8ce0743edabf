#pragma once
// The four feedback sounds embedded in the program as Qt resources
// (":/sounds/<name>.wav"). The resources live in a static library, whose
// registration the linker would drop unless something refers to it: call
// EnsureEmbeddedSounds() before opening them. Any thread; idempotent.

namespace brambell {

void EnsureEmbeddedSounds();

} // namespace brambell
