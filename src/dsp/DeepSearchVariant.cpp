#include "DeepSearchVariant.h"

#include <cstdio>

namespace DeepSearch {

std::string rawValue(Variant::Kind kind)
{
    return kind == Variant::Kind::tempo ? "tempo" : "speed";
}

std::string Variant::description() const
{
    char factorText[32];
    std::snprintf(factorText, sizeof factorText, "%.2f", static_cast<double>(factor));
    return rawValue(kind) + " \u00d7" + factorText;
}

const std::array<Variant, 16> &variants()
{
    // Written as single-precision literals: 1 - 4 x 0.04 computed in float is not the float
    // nearest 0.84, and render lengths are truncated from these factors.
    static constexpr float kFactors[8] = { 1.04f, 0.96f, 1.08f, 0.92f, 1.12f, 0.88f, 1.16f, 0.84f };
    static const std::array<Variant, 16> list = [] {
        std::array<Variant, 16> built {};
        for (std::size_t i = 0; i < 8; ++i) {
            built[i] = Variant { Variant::Kind::tempo, kFactors[i] };
            built[i + 8] = Variant { Variant::Kind::speed, kFactors[i] };
        }
        return built;
    }();
    return list;
}

} // namespace DeepSearch
