// Sonivex RESULT_PIPE MESSAGE_PIPE START_BY: the speech recognition service a speech front
// end starts after creating the two pipes.
#include "service/CommonSrc/ServiceMain.h"

int main(int argc, char **argv) {
  return ASR::SonivexMain(argc, argv);
}
