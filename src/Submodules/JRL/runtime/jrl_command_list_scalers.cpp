#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

bool JRLCommandList::TemporalScale(JRLTemporalScaler& scaler, const JRLTemporalScalerEncodeDesc& encode) {
    const auto [effect, changed] = scaler.ensureTemporalScaler(encode);
    if (!effect)
        return false;
    AcquireEncoderWithState(JRLEncoderType::Compute)
        .Append<TemporalScaleCommand>(effect, scaler.Creation(), encode, changed);
    // The effect's passes end the platform encoder, so nothing may follow the command in its encoder.
    EndEncoder(JRLEncoderType::Compute);
    return true;
}

} // namespace jrl
