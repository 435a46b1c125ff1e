<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <table class="grid day">
          <tr><th class="hour"></th><th>Today</th></tr>
          <xsl:call-template name="hours"><xsl:with-param name="days" select="1"/></xsl:call-template>
        </table>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
