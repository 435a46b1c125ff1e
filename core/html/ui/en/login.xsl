<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <p class="error" id="login-error" hidden="hidden">The user name or the password is not right. Please try again.</p>
        <p class="notice" id="login-out" hidden="hidden">You are signed out.</p>
        <form class="dialog" id="login" method="post" action="/login.wcap">
          <label for="user">User name</label>
          <input type="text" id="user" name="user"/>
          <label for="password">Password</label>
          <input type="password" id="password" name="password"/>
          <input type="hidden" name="fmt-out" value="text/html"/>
          <p><input type="submit" value="Sign in"/></p>
        </form>
        <script>
          (function() {
            // A failed sign-in comes back here with the name and the error code; a signed-out
            // session with the name alone.
            var q = new URLSearchParams(window.location.search);
            if (q.get("user")) document.getElementById("user").value = q.get("user");
            if (q.get("errorcode")) document.getElementById("login-error").hidden = false;
            else if (q.get("user") !== null) document.getElementById("login-out").hidden = false;
            document.getElementById(q.get("user") ? "password" : "user").focus();
          })();
        </script>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
