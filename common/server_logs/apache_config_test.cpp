#include "server_logs/apache_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/temp_dir.h"

namespace sestral::serverlogs {
namespace {

// The envvars script is read, never run: its exports are taken as a shell takes them, and a
// value a command would make is left undefined rather than guessed.
TEST(ApacheEnvvars, ExportsAreReadNotRun) {
    test::TempDir dir;
    const std::string ran = dir.file("ran");
    const std::string script = R"(# envvars
unset HOME
if [ "${APACHE_CONFDIR##/etc/apache2-}" != "${APACHE_CONFDIR}" ] ; then
	SUFFIX="-${APACHE_CONFDIR##/etc/apache2-}"
else
	SUFFIX=
fi
export APACHE_LOG_DIR=/var/log/apache2$SUFFIX
export QUOTED="$APACHE_LOG_DIR/a \"b\"" # a comment
export SINGLE='$APACHE_LOG_DIR'
export BRACED=${APACHE_LOG_DIR}/sites
export SPACED=a\ b
export MADE=$(touch )" + ran + R"()
export MADE2=`touch )" + ran + R"(`
export USES_MADE=${MADE}x
NOT_EXPORTED=1
export LANG
  export INDENTED=yes
)";
    EXPECT_EQ(exportedVariables(script), (std::map<std::string, std::string>{
                                             {"APACHE_LOG_DIR", "/var/log/apache2"},
                                             {"QUOTED", "/var/log/apache2/a \"b\""},
                                             {"SINGLE", "$APACHE_LOG_DIR"},
                                             {"BRACED", "/var/log/apache2/sites"},
                                             {"SPACED", "a b"},
                                             {"USES_MADE", "x"},
                                             {"INDENTED", "yes"},
                                         }));
    EXPECT_FALSE(test::fileExists(ran));
}

}  // namespace
}  // namespace sestral::serverlogs
