<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <form class="dialog" id="login" method="post" action="/login.wcap">
          <label for="user">User name</label>
          <input type="text" id="user" name="user"/>
          <label for="password">Password</label>
          <input type="password" id="password" name="password"/>
          <input type="hidden" name="fmt-out" value="text/html"/>
          <p><input type="submit" value="Sign in"/></p>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
