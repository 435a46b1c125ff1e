<?xml version="1.0" encoding="UTF-8"?>
<!-- The year: twelve small months, each day opening its day view and each month's name
     its month view. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <xsl:call-template name="datenav"/>
        <h3 class="year" data-year="{//timectx/StartTime/@year}"><xsl:value-of select="//timectx/StartTime/@year"/></h3>
        <table class="year">
          <xsl:for-each select="//yearcal/Row">
            <tr>
              <xsl:for-each select="yearminical">
                <td class="month" data-month="{@month}">
                  <table class="minical">
                    <tr><th colspan="7">
                      <a class="monthview" href="#" data-command="{command[1]}">
                        <xsl:call-template name="monthname"><xsl:with-param name="m" select="@month"/></xsl:call-template>
                      </a>
                    </th></tr>
                    <xsl:variable name="m" select="@month"/>
                    <xsl:for-each select="Row">
                      <tr>
                        <xsl:for-each select="Time">
                          <td data-date="{concat(@year, @month, @date)}">
                            <xsl:if test="@month != $m"><xsl:attribute name="class">other</xsl:attribute></xsl:if>
                            <a href="#" data-command="{command}"><xsl:value-of select="number(@date)"/></a>
                          </td>
                        </xsl:for-each>
                      </tr>
                    </xsl:for-each>
                  </table>
                </td>
              </xsl:for-each>
            </tr>
          </xsl:for-each>
        </table>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
