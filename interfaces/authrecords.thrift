// Records of the secret exchange and of a token's verdict. Generated without
// stream operators: these records carry secrets, and the generated printers
// print every field. Log them only through the stack's own printers. Records
// only: a generated exception builds its text from its fields through those
// same operators.

namespace cpp tidelink.service
namespace py tidelink.authrecords

// Values of AuthResult.result; the field stays i32 so an unknown verdict
// survives as a number.
enum AuthResultCode {
  SUCCESS = 0,
  USER_REJECTED = 1,
  REQUEST_TIMEOUT = 2,
  NOT_AUTHORIZED = 3,
  NO_AUTHORIZATION_RECORD = 4,
  INVALID_AUTHORIZATION_RECORD = 5,
  INVALID_NONCE = 6,
  UNKNOWN_FAILURE = 7,
  UNKNOWN_DEVICE = 8
}

// Sent by the initiator: level key ("100", "1000", "1337") to the secret it
// computed for that level.
struct AuthParameters {
  1: map<string, string> levels,
  2: i64 nonce,
  3: optional bool useManualApproval
}

// The responder's answer; levels holds only the levels that verified.
struct ReturnAuthParameters {
  1: map<string, string> levels,
  2: i64 cnonce,
  3: string secret,
  4: string fingerprint
}

struct AuthResult {
  1: i32 result,
  2: i32 currentHighLevel
}

// Key of every guest-level secret; the same on every device.
const string GUEST_KEY = "tl-guest-k1"

// The text each side encrypts under a TLS key to bind secrets to that
// connection; the same on every device.
const string PAD_TEXT = "Shared secrets of this exchange are bound to the keys of the connection that carries it; this text is the input of every pad we make."

// Stands for the account id while none is configured; the same on every
// device, so secrets keyed with it prove nothing beyond the guest level.
const string DEFAULT_ACCOUNT_ID = "zove-acct-id"
