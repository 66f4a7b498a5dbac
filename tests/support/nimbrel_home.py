"""The NIMBREL_HOME folder the speech client library reads, for Python tests: bin/ with a link
to the recogniser proxy under test, conf/Qalvo_SDK.conf, and conf/Qalvo_SDK_log.conf sending
the libraries' log lines to a file in the folder rather than to the test's output."""
import os


def make_nimbrel_home(home, proxy, sdk_conf, log_name="libraries.log",
                      log_pattern="%p %c: %m%n"):
    """Fills the existing folder `home`; returns it."""
    os.makedirs(os.path.join(home, "bin"))
    os.makedirs(os.path.join(home, "conf"))
    os.symlink(proxy, os.path.join(home, "bin", "libTalvexProxy.so"))
    with open(os.path.join(home, "conf", "Qalvo_SDK.conf"), "w") as f:
        f.write(sdk_conf)
    with open(os.path.join(home, "conf", "Qalvo_SDK_log.conf"), "w") as f:
        f.write("log4cpp.rootCategory=INFO, file\n"
                "log4cpp.appender.file=FileAppender\n"
                "log4cpp.appender.file.fileName=%s\n"
                "log4cpp.appender.file.layout=PatternLayout\n"
                "log4cpp.appender.file.layout.ConversionPattern=%s\n"
                % (os.path.join(home, log_name), log_pattern))
    return home
