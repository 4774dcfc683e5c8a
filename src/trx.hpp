#pragma once
// Umbrella header: every public header of the TRX library.
