<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <table class="grid month">
          <tr>
            <th>Sun</th><th>Mon</th><th>Tue</th><th>Wed</th><th>Thu</th><th>Fri</th><th>Sat</th>
          </tr>
          <xsl:call-template name="weeks"/>
        </table>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
  <xsl:template name="weeks">
    <xsl:param name="n" select="5"/>
    <xsl:if test="$n &gt; 0">
      <tr>
        <xsl:call-template name="slots">
          <xsl:with-param name="n" select="7"/>
          <xsl:with-param name="class" select="'day'"/>
        </xsl:call-template>
      </tr>
      <xsl:call-template name="weeks"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
