// Sonivex RESULT_PIPE MESSAGE_PIPE START_BY: the speech recognition service a speech front
// end starts after creating the two pipes.
#include "service/CommonSrc/ServiceMain.h"
#include "service/CommonSrc/ServiceParts.h"
#include "service/CommonSrc/SpeakerIdReader.h"

int main(int argc, char **argv) {
  ASR::SetSpeakerIdReader(ASR::SpeakerIdReaderThread);
  return ASR::SonivexMain(argc, argv);
}
