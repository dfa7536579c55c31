#include "passdecision.h"

#include <cstdlib>

namespace motinter {

DriveWish DecideDrive(const PassInput& in, const PassSettings& s) {
  // A pending stop request must never switch the motor on again (after a pulse pause the
  // state is 'S', so this pass would drive once more before it stops).
  // Nor may a made-up position.
  if (in.stopRequested || in.halted || !in.measured) return {};
  DriveWish wish;
  wish.right = in.position < in.target || (!s.checkLimits && in.position == s.maxRightPos);
  wish.left = in.position > in.target || (!s.checkLimits && in.position == s.maxLeftPos);
  return wish;
}

PassEnd DecideEnd(const PassInput& in, char driven, const PassSettings& s) {
  PassEnd end;
  if (!in.measured) {
    // Before the limits and the tolerance, which a made-up position must not satisfy.
    end.motorOffs = 1;
    end.letter = 'S';
    end.ends = true;
    end.tellUnmeasured = true;
    end.tellHalt = in.halted;
    return end;
  }
  if (s.checkLimits) {
    if (driven == 'R' && in.position >= s.maxRightPos) {
      end.motorOffs = 1;
      end.letter = 'r';
      end.ends = true;
      return end;
    }
    if (driven == 'L' && in.position <= s.maxLeftPos) {
      end.motorOffs = 1;
      end.letter = 'l';
      end.ends = true;
      return end;
    }
    const std::int64_t distance =
        std::llabs(static_cast<std::int64_t>(in.position) - static_cast<std::int64_t>(in.target));
    if (distance <= s.tolerance) {
      end.motorOffs = 1;
      end.letter = 'B';
      end.countsStop = true;
      if (in.stops + 1 > s.minStops) {
        end.ends = true;
        return end;
      }
    }
  }
  if (in.stopRequested || in.halted) {
    // A module that does not answer leaves the letter unchanged, and the move would go on
    // polling while StopMotion waits for it. The motor has been commanded off as far as
    // the host can (the off is retried after the move), so the move ends as a stopped one.
    ++end.motorOffs;
    end.letter = 'S';
    end.tellHalt = in.halted;
  }
  const char shown = end.letter != 0 ? end.letter : driven;
  end.ends = shown == 'S';
  end.report = !end.ends && in.position != in.previous;
  return end;
}

}  // namespace motinter
